// POSIX layer, process: start-up (terminal mode, signal handlers), the
// environment, sleeping and the ends of the process. Every end restores the
// terminal; a signal also deletes the result files that are open.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <langinfo.h>
#include <new>
#include <signal.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_state.h"

// Prepares the process and ends it. startUp records what the standard streams are, installs the
// handlers and switches a terminal to single-key input; afterwards the process leaves through
// exitProcess, failUnhandled or onSignal, which undo that switch through restoreTerminal. console
// and openOutputs are the state shared with the rest of the layer, and onSignal may read both at
// any moment.
extern char** environ;

namespace platform::posix {

ConsoleState console;
// Each slot needs its explicit -1: a zero fd would mean standard input and look taken. The rows
// must therefore match outputSlots.
OpenOutput openOutputs[outputSlots] = {{-1, {}}, {-1, {}}, {-1, {}}, {-1, {}},
                                       {-1, {}}, {-1, {}}, {-1, {}}, {-1, {}}};

void restoreTerminal() {
    if (console.terminalModeSaved) tcsetattr(STDIN_FILENO, TCSANOW, &console.savedMode);
}

// write may take only part: of 10 bytes with 4 written, the loop goes on with the remaining 6. A
// result of 0 counts as EIO, since repeating it might never end. Without failOnError the rest is
// dropped silently.
void writeAll(int fd, const char* data, std::size_t length, bool failOnError) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (failOnError) failUnhandled(n < 0 ? errno : EIO);
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace platform::posix

namespace {

using namespace platform::posix;

constexpr int32_t outOfMemoryError = 203;

void onSignal(int signalNumber) {
    // Only async-signal-safe calls: tcsetattr, close, unlink, signal, raise.
    restoreTerminal();
    for (OpenOutput& output : openOutputs) {
        int fd = output.fd;
        if (fd < 0) continue;
        // Freed first, because a different signal can interrupt this handler and would otherwise
        // close the same descriptor again.
        output.fd = -1;
        close(fd);
        unlink(output.name);
    }
    // The signal is blocked while its handler runs, so the raised one arrives on return and ends
    // the process by default action; the parent then sees a death by signal.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// operator new tries again whenever its handler returns, so this one has to end the process.
void onOutOfMemory() { platform::failUnhandled(outOfMemoryError); }

void enterKeyMode() {
    if (tcgetattr(STDIN_FILENO, &console.savedMode) != 0) return;
    // Set only after savedMode is filled, as restoreTerminal relies on it.
    console.terminalModeSaved = true;
    struct termios keys = console.savedMode;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C still works
    // A read returns as soon as one byte is there, with no timer.
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &keys);
}

}  // namespace

namespace platform {

void startUp() {
    std::set_new_handler(onOutOfMemory);
    signal(SIGPIPE, SIG_IGN);  // a closed output pipe becomes a write error
    console.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    console.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    if (console.outputIsTerminal) {
        // nl_langinfo answers for the current locale, so it is switched just for this question.
        std::setlocale(LC_CTYPE, "");
        console.renderUtf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
        std::setlocale(LC_CTYPE, "C");
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    // Comes after the handlers are installed, so that a signal finds them ready to restore the
    // mode.
    if (console.inputIsTerminal) enterKeyMode();
    // localtime_r need not read the time zone itself; packDosTime depends on this call.
    tzset();
}

// Ignores case, and the first match wins. The length is compared first, so PATH does not match
// PATHEXT; a missing variable looks the same as an empty one.
std::string environmentVariable(std::string_view name) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* entry = *e;
        const char* equals = std::strchr(entry, '=');
        if (equals == nullptr || static_cast<std::size_t>(equals - entry) != name.size()) continue;
        if (strncasecmp(entry, name.data(), name.size()) == 0) return std::string(equals + 1);
    }
    return std::string();
}

// _exit runs no destructors and writes no buffers, so result files must be closed before.
void exitProcess(uint8_t code) {
    restoreTerminal();
    _exit(code);
}

void failUnhandled(int32_t errorNumber) {
    flushOutputFilesQuietly();
    std::string line = "Laufzeitfehler " + std::to_string(errorNumber) + "\r\n";
    // Writes directly, since a failing writeAll with failOnError would come back here. If standard
    // output does not take the whole line, it goes to standard error.
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        writeAll(STDERR_FILENO, line.data(), line.size(), false);
    restoreTerminal();
    int code = errorNumber & 0xFF;
    // Only eight bits reach the parent: 203 stays 203, but 256 would become 0 and look like
    // success, so it turns into 255.
    _exit(code == 0 ? 255 : code);
}

void sleepMilliseconds(uint32_t milliseconds) {
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // nanosleep stores the time left in t, so an interrupted sleep resumes instead of starting
    // over.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
