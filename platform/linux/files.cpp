// Linux layer, files: the platform's facts, the current directory, directory
// enumeration with directory-relative opens, and reading the files to be
// summed and compared (the result files live in result_files.cpp). Symbolic
// links are never followed inside a walk, and nothing but regular files and
// directories is ever opened (a FIFO would hang the scan, a device is no
// file).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"

namespace platform {

struct Directory {
    DIR* stream;
    int fd;
    uint64_t serial;  // which of the directories opened this one is
    FileIdentity identity;
};

}  // namespace platform

namespace {

using namespace platform::linuxlayer;

constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;

platform::LocalTime convertTime(time_t seconds) {
    platform::LocalTime t;
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return t;
    t = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
         local.tm_sec, true};
    return t;
}

// The C library converts a time under a lock that every reader thread would
// queue for, and files written together mostly share an hour. Each thread
// keeps the local hour it met last, from its first second on: a time in it
// is that hour plus its minutes and seconds. An hour is kept only where its
// first and its last second convert to :00:00 and :59:59 of it (no change
// of the offset, no leap second inside), and only once a second time of the
// same hour was met.
struct HourSeen {
    time_t start = 0;  // the hour's first second
    platform::LocalTime first;
    bool kept = false;
    time_t lastMissHour = 0;
    bool anyMiss = false;
};
thread_local HourSeen hourSeen;

time_t floorHour(time_t seconds) {
    const time_t h = seconds / 3600 * 3600;
    return h > seconds ? h - 3600 : h;
}

bool sameHour(const platform::LocalTime& a, const platform::LocalTime& b) {
    return a.known && b.known && a.year == b.year && a.month == b.month && a.day == b.day &&
           a.hour == b.hour;
}

platform::LocalTime localTime(time_t seconds) {
    HourSeen& h = hourSeen;
    if (h.kept && seconds >= h.start && seconds - h.start < 3600) {
        platform::LocalTime t = h.first;
        const int32_t into = static_cast<int32_t>(seconds - h.start);
        t.minute = into / 60;
        t.second = into % 60;
        return t;
    }
    const platform::LocalTime t = convertTime(seconds);
    if (!t.known) return t;
    const time_t missHour = floorHour(seconds);
    const bool again = h.anyMiss && h.lastMissHour == missHour;
    h.anyMiss = true;
    h.lastMissHour = missHour;
    if (!again || t.second > 59) return t;
    const time_t start = seconds - (static_cast<time_t>(t.minute) * 60 + t.second);
    const platform::LocalTime first = convertTime(start);
    const platform::LocalTime last = convertTime(start + 3599);
    if (sameHour(first, t) && sameHour(last, t) && first.minute == 0 && first.second == 0 &&
        last.minute == 59 && last.second == 59) {
        h.start = start;
        h.first = first;
        h.kept = true;
    }
    return t;
}

// Seconds and nanoseconds as one signed count of nanoseconds; a time beyond
// what 64 bits hold (before 1678, after 2262) stays at the nearest end.
int64_t nanoseconds(int64_t seconds, int64_t fraction) {
    constexpr int64_t perSecond = 1000000000;
    if (seconds > INT64_MAX / perSecond - 1) return INT64_MAX;
    if (seconds < INT64_MIN / perSecond + 1) return INT64_MIN;
    return seconds * perSecond + fraction;
}

// A Text as a NUL-terminated name for the system calls, without allocating.
struct CName {
    explicit CName(const Text& text) {
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
    }
    char bytes[Text::capacity + 1];
};

// What the scan keeps of an open regular file; false for anything else.
// statx tells besides whether the name is a mount point of its own (a file
// mounted over another name shows that file's identity); where the kernel
// cannot tell, it may be.
bool describeOpenFile(int fd, platform::FileInfo& info) {
    struct statx x {};
    constexpr unsigned wanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_MTIME;
    if (statx(fd, "", AT_EMPTY_PATH, wanted, &x) == 0) {
        if (!S_ISREG(x.stx_mode)) return false;
        info.size = static_cast<int64_t>(x.stx_size);
        info.lastWrite = localTime(static_cast<time_t>(x.stx_mtime.tv_sec));
        info.writeTime = nanoseconds(x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec);
        info.attributes.readOnly = (x.stx_mode & S_IWUSR) == 0;
        info.identity = platform::FileIdentity{static_cast<uint64_t>(makedev(x.stx_dev_major, x.stx_dev_minor)),
                                               static_cast<uint64_t>(x.stx_ino)};
        info.linkCount = static_cast<uint32_t>(x.stx_nlink);
        info.mountPoint = (x.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ||
                          (x.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        return true;
    }
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return false;
    info.size = static_cast<int64_t>(s.st_size);
    info.lastWrite = localTime(s.st_mtime);
    info.writeTime = nanoseconds(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    info.attributes.readOnly = (s.st_mode & S_IWUSR) == 0;
    info.identity = platform::FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    info.linkCount = static_cast<uint32_t>(s.st_nlink);
    info.mountPoint = true;
    return true;
}

platform::Directory* wrap(int fd) {
    if (fd < 0) return nullptr;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    static uint64_t opened = 0;  // the main thread's alone
    opened = opened + 1;
    struct stat s {};
    fstat(fd, &s);
    return new platform::Directory{stream, fd, opened,
                                   platform::FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)}};
}

// A thread with a table of descriptors of its own keeps one of the directory
// its last entry was in, opened anew through /proc from the main thread's
// descriptor. That stays open while an entry of it may be opened, so the
// number names that very directory; what /proc led to counts only where it
// is the directory the main thread holds (a /proc that is not the kernel's
// could lead anywhere).
struct OwnFiles {
    bool own = false;
    uint64_t serial = 0;  // of the directory fd is open on; 0: none
    int fd = -1;
};
thread_local OwnFiles ownFiles;

// -1 where this thread cannot reach the directory.
int directoryDescriptor(platform::Directory* directory) {
    if (!ownFiles.own) return directory->fd;
    if (ownFiles.serial == directory->serial) return ownFiles.fd;
    if (ownFiles.fd >= 0) close(ownFiles.fd);
    char name[40];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", directory->fd);
    ownFiles.fd = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat s {};
    if (ownFiles.fd >= 0 &&
        (fstat(ownFiles.fd, &s) != 0 ||
         !(platform::FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)} == directory->identity))) {
        close(ownFiles.fd);
        ownFiles.fd = -1;
    }
    ownFiles.serial = ownFiles.fd >= 0 ? directory->serial : 0;
    return ownFiles.fd;
}

}  // namespace

namespace platform {

const Facts& facts() {
    static const Facts posix{'/', false, true, true, true, true};
    return posix;
}

// getcwd fails for a directory that was deleted or whose path passes
// PATH_MAX; no other directory stands in for it.
bool currentDirectory(std::string& path) {
    char buffer[PATH_MAX + 1];
    if (getcwd(buffer, sizeof buffer) == nullptr || buffer[0] != '/') return false;
    path = buffer;
    return true;
}

std::string currentDirectoryOfDrive(char) { return std::string(); }

bool isDirectory(const Text& path) {
    struct stat s {};
    return stat(CName(path).bytes, &s) == 0 && S_ISDIR(s.st_mode);
}

Directory* openDirectory(const Text& path) {
    // The user named it: a link to a directory is followed here, and only here.
    return wrap(open(CName(path).bytes, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Directory* openSubdirectory(Directory* parent, const Text& name, const Text&) {
    return wrap(openat(parent->fd, CName(name).bytes,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileIdentity directoryIdentity(Directory* directory) { return directory->identity; }

DirectoryKind directoryKind(Directory* directory) {
    return holdsStoredData(directory->fd) ? DirectoryKind::StoredData : DirectoryKind::NotStoredData;
}

// realpath resolves the links the user's path holds; the answer counts only
// while it leads to the directory that was opened.
bool physicalDirectoryPath(const Text& path, Directory* directory, std::string& physical) {
    CName name(path);
    char* resolved = realpath(name.bytes, nullptr);
    if (resolved == nullptr) return false;
    struct stat there {};
    struct stat opened {};
    bool same = stat(resolved, &there) == 0 && fstat(directory->fd, &opened) == 0 &&
                there.st_dev == opened.st_dev && there.st_ino == opened.st_ino;
    if (same) physical = resolved;
    std::free(resolved);
    return same;
}

bool nextEntry(Directory* directory, DirectoryEntry& entry) {
    for (;;) {
        errno = 0;
        struct dirent* d = readdir(directory->stream);
        if (d == nullptr) return false;
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat s {};
            if (fstatat(directory->fd, d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(s.st_mode) ? DT_DIR : S_ISREG(s.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type != DT_DIR && type != DT_REG) continue;
        entry.name = Text(d->d_name);
        entry.isDirectory = type == DT_DIR;
        return true;
    }
}

void closeDirectory(Directory* directory) {
    closedir(directory->stream);
    delete directory;
}

OpenResult openEntryForReading(Directory* directory, const DirectoryEntry& entry, const Text&,
                               FileHandle& file, FileInfo& info, int32_t& errorCode) {
    const int at = directoryDescriptor(directory);
    if (at < 0) return OpenResult::Elsewhere;
    int fd = openat(at, CName(entry.name).bytes, readFlags);
    if (fd < 0) {
        if (errno == ELOOP) return OpenResult::NotAFile;  // became a link since the listing
        if (errno == ENOENT) return OpenResult::Gone;
        errorCode = errno;
        // Which file it is needs no read right: its other names, met
        // later, are not reported again.
        struct stat s {};
        if (fstatat(at, CName(entry.name).bytes, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode)) {
            info.identity = FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
            info.linkCount = static_cast<uint32_t>(s.st_nlink);
            info.size = static_cast<int64_t>(s.st_size);
            info.lookedAt = true;
        }
        return OpenResult::Failed;
    }
    if (!describeOpenFile(fd, info)) {
        close(fd);
        return OpenResult::NotAFile;
    }
    info.attributes.hidden = entry.name.size() > 0 && entry.name[0] == '.';
    info.attributes.archive = true;
    file = fd;
    return OpenResult::Opened;
}

int32_t tryReadFile(FileHandle file, void* buffer, int32_t length, int32_t& count) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), buffer, static_cast<std::size_t>(length));
        if (n >= 0) {
            count = static_cast<int32_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int32_t tryOpenFileFacts(FileHandle file, OpenFileFacts& facts) {
    struct stat s {};
    if (fstat(static_cast<int>(file), &s) != 0) return errno;
    linuxlayer::describeOpenFile(static_cast<int>(file), s, facts);
    return 0;
}

}  // namespace platform

namespace platform::linuxlayer {

void describeOpenFile(int fd, const struct stat& s, OpenFileFacts& facts) {
    facts.identity = FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    facts.size = static_cast<int64_t>(s.st_size);
    facts.modified = FileStamp{static_cast<int64_t>(s.st_mtim.tv_sec), static_cast<int64_t>(s.st_mtim.tv_nsec)};
    facts.changed = FileStamp{static_cast<int64_t>(s.st_ctim.tv_sec), static_cast<int64_t>(s.st_ctim.tv_nsec)};
    // An overlay, like every file system without a block device of its own,
    // has a device number of major 0: files on a disk cost no fstatfs.
    facts.onOverlay = major(s.st_dev) == 0 && fileOnOverlay(fd);
}

}  // namespace platform::linuxlayer

namespace platform {

int32_t tryReadFileAt(FileHandle file, void* buffer, int32_t length, int64_t offset,
                      int32_t& count) {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(file), buffer, static_cast<std::size_t>(length),
                            static_cast<off_t>(offset));
        if (n >= 0) {
            count = static_cast<int32_t>(n);
            return 0;
        }
        if (errno != EINTR) return errno;
    }
}

int32_t tryCloseFile(FileHandle file) { return close(static_cast<int>(file)) == 0 ? 0 : errno; }

int64_t unixNanoseconds(int64_t writeTime) { return writeTime; }

}  // namespace platform

namespace {

constexpr long procSuperMagic = 0x9fa0;

bool isProcFileSystem(const char* path) {
    struct statfs s {};
    return statfs(path, &s) == 0 && s.f_type == procSuperMagic;
}

}  // namespace

namespace platform::linuxlayer {

// Only the kernel's /proc is trusted to lead to the directories.
bool ownFilesPossible() { return access("/proc/self/fd", X_OK) == 0 && isProcFileSystem("/proc/self/fd"); }

// The copy of the table holds every descriptor open at this moment: all but
// the standard ones are closed in it, so that it keeps no file open that the
// main thread closes.
void takeOwnFiles() {
    if (unshare(CLONE_FILES) != 0) return;
    close_range(3, ~0U, 0);
    ownFiles.own = true;
}

}  // namespace platform::linuxlayer
