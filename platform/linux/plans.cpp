// Linux layer, the act of a plan (`zwil --apply`): the program's own path
// for the launcher, the plan file read whole, and the calls by which a name
// is reached, checked, removed or replaced, always relative to a directory
// opened without following a link. Nothing here follows a symbolic link at
// a name, waits on a FIFO, or starts another program.
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <csignal>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"

namespace {

using platform::ActResult;

constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

ActResult resultOf(int error) {
    if (error == ENOENT) return ActResult::Gone;
    if (error == EEXIST) return ActResult::Exists;
    return ActResult::Failed;
}

void describe(const struct stat& s, platform::NameFacts& facts) {
    facts.identity = {static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    facts.regular = S_ISREG(s.st_mode);
    facts.directory = S_ISDIR(s.st_mode);
    facts.owner = s.st_uid;
    facts.group = s.st_gid;
    facts.mode = static_cast<uint32_t>(s.st_mode) & 07777u;
    facts.size = static_cast<int64_t>(s.st_size);
    facts.modified = {static_cast<int64_t>(s.st_mtim.tv_sec), static_cast<int64_t>(s.st_mtim.tv_nsec)};
}

int fdOf(platform::FileHandle handle) { return static_cast<int>(handle); }

}  // namespace

namespace platform {

bool executablePath(std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer || buffer[0] != '/') return false;
    path.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

int32_t readPlanFile(std::string_view path, std::string& contents, PlanFileFacts& facts) {
    const std::string name(path);
    if (name.find('\0') != std::string::npos) return ENOENT;
    const int fd = open(name.c_str(), openFlags);
    if (fd < 0) return errno;
    struct stat s {};
    if (fstat(fd, &s) != 0) {
        const int error = errno;
        close(fd);
        return error;
    }
    facts.regular = S_ISREG(s.st_mode);
    facts.ownedByUser = s.st_uid == geteuid();
    facts.writableByOthers = (s.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    int error = 0;
    if (facts.regular) {
        contents.clear();
        char buffer[65536];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            if (n <= 0) break;
            contents.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return error;
}

ActResult openDirectoryNoLinks(std::string_view path, FileHandle& directory, NameFacts& facts) {
    char name[PATH_MAX];
    if (path.empty() || path.size() >= sizeof name || path.find('\0') != std::string_view::npos)
        return ActResult::Failed;
    std::memcpy(name, path.data(), path.size());
    name[path.size()] = '\0';
    const int fd = linuxlayer::openWithoutLinks(name, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return resultOf(errno);
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISDIR(s.st_mode)) {
        close(fd);
        return ActResult::Failed;
    }
    describe(s, facts);
    directory = fd;
    return ActResult::Done;
}

ActResult lookAtName(FileHandle directory, const char* name, NameFacts& facts) {
    struct stat s {};
    if (fstatat(fdOf(directory), name, &s, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) != 0) return resultOf(errno);
    describe(s, facts);
    return ActResult::Done;
}

ActResult openName(FileHandle directory, const char* name, FileHandle& file, NameFacts& facts) {
    const int fd = openat(fdOf(directory), name, openFlags);
    if (fd < 0) return errno == ELOOP ? ActResult::Failed : resultOf(errno);
    struct stat s {};
    if (fstat(fd, &s) != 0) {
        close(fd);
        return ActResult::Failed;
    }
    describe(s, facts);
    facts.onOverlay = major(s.st_dev) == 0 && linuxlayer::fileOnOverlay(fd);
    file = fd;
    return ActResult::Done;
}

ActResult removeName(FileHandle directory, const char* name) {
    if (unlinkat(fdOf(directory), name, 0) != 0) return resultOf(errno);
    return ActResult::Done;
}

// linkat never follows or replaces what stands at the new name. The open
// file itself is linked: by AT_EMPTY_PATH where the kernel allows it (root,
// or a kernel of 6.10 or later), else through its /proc/self/fd entry,
// which names the open file and nothing its path leads to now.
ActResult linkOpenFile(FileHandle file, FileHandle directory, const char* newName) {
    if (linkat(fdOf(file), "", fdOf(directory), newName, AT_EMPTY_PATH) == 0) return ActResult::Done;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return resultOf(errno);
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fdOf(file));
    if (linkat(AT_FDCWD, proc, fdOf(directory), newName, AT_SYMLINK_FOLLOW) == 0) return ActResult::Done;
    return resultOf(errno);
}

ActResult renameOver(FileHandle directory, const char* from, const char* to) {
    if (syscall(SYS_renameat2, fdOf(directory), from, fdOf(directory), to, 0u) == 0) return ActResult::Done;
    if (errno == ENOSYS && renameat(fdOf(directory), from, fdOf(directory), to) == 0) return ActResult::Done;
    return resultOf(errno);
}

ActResult exchangeNames(FileHandle directory, const char* a, const char* b) {
    if (syscall(SYS_renameat2, fdOf(directory), a, fdOf(directory), b, RENAME_EXCHANGE) == 0) return ActResult::Done;
    return ActResult::Failed;
}

namespace {

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, s);
    return set;
}

}  // namespace

void holdEndingSignals() {
    const sigset_t set = endingSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseEndingSignals() {
    const sigset_t set = endingSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void randomBytes(uint8_t* bytes, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = getrandom(bytes + got, count - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            // No random source: the clock and the process make the name;
            // linkat's refusal of a name that exists keeps it safe anyway.
            struct timespec t {};
            clock_gettime(CLOCK_MONOTONIC, &t);
            uint64_t seed = static_cast<uint64_t>(t.tv_nsec) * 6364136223846793005u ^
                            static_cast<uint64_t>(getpid()) ^ reinterpret_cast<uintptr_t>(bytes);
            for (; got < count; ++got) {
                seed = seed * 6364136223846793005u + 1442695040888963407u;
                bytes[got] = static_cast<uint8_t>(seed >> 56);
            }
        }
    }
}

// The answer is a line, as a shell's read takes it: the terminal gets its
// own mode back (echo, line editing) before the question shows, so nothing
// typed after it is read in ZWIL's key mode.
bool readAnswerLine(std::string& line) {
    linuxlayer::restoreTerminal();
    linuxlayer::flushConsole();
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        any = true;
        if (c == '\n') return true;
        line += c;
    }
}

}  // namespace platform
