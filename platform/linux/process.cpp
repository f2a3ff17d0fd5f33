// Linux layer, process: start-up (closed standard streams, terminal mode,
// signal handlers), the environment, sleeping and the ends of the process.
// Every end writes the buffered console output and restores the terminal; a
// signal also deletes the result files that are open. The terminal is ZWIL's only while ZWIL is
// in its foreground process group: a run in the background never changes
// its mode (which would stop it with "tty output"), Ctrl-Z gives it back
// before the process stops, and SIGCONT takes it again.
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <langinfo.h>
#include <new>
#include <signal.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"
#include "text/codepage.h"

// A coverage build writes its counts where the process ends: _exit and the
// end by a signal skip the exit handlers that would write them.
#ifdef ZWIL_COVERAGE
extern "C" void __gcov_dump(void);
#endif

extern char** environ;

namespace platform::linuxlayer {

ConsoleState console;
OpenOutput openOutputs[outputSlots];

namespace {

bool inForeground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void setKeyMode() {
    struct termios keys = console.savedMode;
    keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C still works
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0) console.keyModeSet = 1;
}

}  // namespace

// Only async-signal-safe calls: tcgetpgrp, getpgrp, tcgetattr, tcsetattr.
void takeTerminal() {
    if (!console.terminalKeysWanted || !inForeground()) {
        console.readingTerminalKeys = 0;
        return;
    }
    // The mode is read anew each time (the user may have changed it while
    // ZWIL was stopped), but never while ZWIL's own mode is set.
    if (!console.keyModeSet) {
        if (tcgetattr(STDIN_FILENO, &console.savedMode) != 0) return;
        console.terminalModeSaved = true;
    }
    setKeyMode();
    console.readingTerminalKeys = console.keyModeSet;
}

void restoreTerminal() {
    console.readingTerminalKeys = 0;
    if (!console.keyModeSet) return;
    console.keyModeSet = 0;
    if (console.terminalModeSaved && inForeground())
        tcsetattr(STDIN_FILENO, TCSANOW, &console.savedMode);
}

void writeAll(int fd, const char* data, std::size_t length, bool failOnError) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (failOnError) failUnhandled(n < 0 ? errno : EIO, fd == STDOUT_FILENO ? "Standardausgabe" : "");
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace platform::linuxlayer

namespace {

using namespace platform::linuxlayer;

constexpr int32_t outOfMemoryError = 203;

void writeCoverage() {
#ifdef ZWIL_COVERAGE
    __gcov_dump();
#endif
}

[[noreturn]] void endProcess(int code) {
    writeCoverage();
    _exit(code);
}

void onSignal(int signalNumber) {
    // Only async-signal-safe calls: write, tcsetattr, close, unlink, signal, raise.
    flushConsoleFromSignal();
    restoreTerminal();
    for (OpenOutput& output : openOutputs) {
        int fd = output.fd;
        if (fd < 0) continue;
        output.fd = -1;
        close(fd);
        unlink(output.name);
    }
    signal(signalNumber, SIG_DFL);
    writeCoverage();  // not async-signal-safe, but only in a coverage build
    raise(signalNumber);
}

void installHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Ctrl-Z: the terminal is given back, then the process stops as it would
// without a handler. When it goes on (or was not stopped at all, as in an
// orphaned process group), it takes the terminal again if it is in the
// foreground. The console buffer is left to the main thread, which may be
// filling it: the process goes on afterwards.
void onStop(int) {
    int savedErrno = errno;
    restoreTerminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the stop happens here
    installHandler(SIGTSTP, onStop);
    takeTerminal();
    errno = savedErrno;
}

void onContinue(int) {
    int savedErrno = errno;
    takeTerminal();
    errno = savedErrno;
}

void onOutOfMemory() { platform::failUnhandled(outOfMemoryError); }

// The locale's name, as the C library picks it for the character type.
std::string characterLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return std::string();
}

// The character set a locale name gives after its ".", as in
// "de_DE.ISO-8859-1@euro"; empty when it names none.
std::string namedCharacterSet(const std::string& locale) {
    std::size_t dot = locale.find('.');
    if (dot == std::string::npos) return std::string();
    return locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
}

bool namesUtf8(const std::string& set) {
    std::string plain;
    for (char c : set)
        if (c != '-' && c != '_') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return plain == "utf8";
}

// Today's terminals are UTF-8: so is the rendering where no locale is set or
// it is C or POSIX (containers and minimal systems set none). Only a locale
// of another character set gets the CP850 bytes; where the locale is not
// installed, the character set its name gives decides.
bool terminalIsUtf8() {
    std::string locale = characterLocaleName();
    if (locale.empty() || locale == "C" || locale == "POSIX") return true;
    bool utf8 = true;
    if (std::setlocale(LC_CTYPE, "") != nullptr) utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    else if (!namedCharacterSet(locale).empty()) utf8 = namesUtf8(namedCharacterSet(locale));
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// A standard stream closed by the caller (zwil DIR >&-) would be the number
// the next open takes: the console would write into REPORT.TXT, and the keys
// be read from a directory. Each closed one is opened on the null device, so
// the run is that of a run whose stream is the null device. Where even that
// cannot be opened, nothing may be written or opened: the process ends.
void openClosedStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened == fd) continue;
        int error = opened < 0 ? errno : EBADF;
        endProcess(error & 0xFF ? error & 0xFF : 255);
    }
}

bool isPipe(int fd) {
    struct stat s {};
    return fstat(fd, &s) == 0 && (S_ISFIFO(s.st_mode) || S_ISSOCK(s.st_mode));
}

}  // namespace

namespace platform {

void startUp() {
    openClosedStandardStreams();
    std::set_new_handler(onOutOfMemory);
    signal(SIGPIPE, SIG_IGN);  // a closed output pipe becomes a write error
    console.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    console.inputIsTerminal = isatty(STDIN_FILENO) == 1;
    // With the output in a pipe, another program (a pager) reads the
    // terminal: its mode and its keys are left to that program.
    console.terminalKeysWanted = console.inputIsTerminal && !isPipe(STDOUT_FILENO);
    console.localeUtf8 = terminalIsUtf8();
    console.renderUtf8 = console.outputIsTerminal && console.localeUtf8;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    installHandler(SIGTSTP, onStop);
    installHandler(SIGCONT, onContinue);
    takeTerminal();
    tzset();
}

std::vector<std::string> programArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

std::string environmentVariable(std::string_view name) {
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* entry = *e;
        const char* equals = std::strchr(entry, '=');
        if (equals == nullptr || static_cast<std::size_t>(equals - entry) != name.size()) continue;
        if (strncasecmp(entry, name.data(), name.size()) == 0) return std::string(equals + 1);
    }
    return std::string();
}

void exitProcess(uint8_t code) {
    deleteUnfinishedDocuments();
    finishConsole();
    restoreTerminal();
    endProcess(code);
}

namespace {

// The report is rendered as the console renders its texts; where standard
// output itself failed (a closed pipe), it goes to standard error, rendered
// where that is a terminal.
std::string rendered(const std::string& cp850, bool utf8) {
    if (!utf8) return cp850;
    std::string line;
    for (char c : cp850) appendUtf8(line, oemToUnicode(static_cast<uint8_t>(c)));
    return line;
}

}  // namespace

void failUnhandled(int32_t errorNumber, const Text& file) {
    deleteUnfinishedDocuments();
    flushOutputFilesQuietly();
    flushConsoleFromSignal();
    std::string report = "Laufzeitfehler " + std::to_string(errorNumber);
    const std::string cause = errorCause(errorNumber);
    if (!cause.empty()) report += ": " + cause;
    if (!file.empty()) report += " (" + std::string(file.view()) + ")";
    report += "\r\n";
    const std::string line = rendered(report, console.renderUtf8);
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        const std::string other = rendered(report, console.localeUtf8 && isatty(STDERR_FILENO) == 1);
        writeAll(STDERR_FILENO, other.data(), other.size(), false);
    }
    restoreTerminal();
    int code = errorNumber & 0xFF;
    endProcess(code == 0 ? 255 : code);
}

uint32_t steadyMilliseconds() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

void sleepMilliseconds(uint32_t milliseconds) {
    flushConsole();
    struct timespec t {};
    t.tv_sec = static_cast<time_t>(milliseconds / 1000);
    t.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

}  // namespace platform
