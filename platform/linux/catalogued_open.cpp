// Linux layer, the comparison's opens: a catalogued file is reached
// by its physical path without following a symbolic link in any part of it,
// and is opened for reading only once it has shown itself to be the regular
// file the scan catalogued. Another user who swaps a directory of the tree
// for a link to /etc or /dev, or a file for a FIFO, then leads the
// comparison nowhere: the name is "changed", and nothing behind it is read.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"

namespace {

// The kernel answers ENOSYS before 5.6, and a filter of system calls (a
// container's) may answer ENOSYS or EPERM: then the path is walked name by
// name instead, each directory opened relative to the one before.
std::atomic<bool> openat2Refused{false};

bool refused(int error) { return error == ENOSYS || error == EPERM; }

int walkWithoutLinks(const char* path, int flags) {
    if (path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    int at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    const char* name = path + 1;
    while (at >= 0) {
        const char* slash = std::strchr(name, '/');
        if (slash == nullptr) break;
        char part[NAME_MAX + 1];
        const std::size_t length = static_cast<std::size_t>(slash - name);
        if (length > NAME_MAX) {
            close(at);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::memcpy(part, name, length);
        part[length] = '\0';
        // A link among the directories gives ENOTDIR here (O_PATH with
        // O_NOFOLLOW would open the link itself): it counts as one.
        const int next = length == 0 ? dup(at) : openat(at, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(at);
        if (next < 0) {
            errno = error == ENOTDIR ? ELOOP : error;
            return -1;
        }
        at = next;
        name = slash + 1;
    }
    if (at < 0) return -1;
    const int fd = openat(at, name, flags | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    close(at);
    errno = error;
    return fd;
}

}  // namespace

// Also the plans' way to their directories (plans.cpp).
int platform::linuxlayer::openWithoutLinks(const char* path, int flags) {
    if (!openat2Refused.load(std::memory_order_relaxed)) {
        struct open_how how {};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
        if (fd >= 0 || !refused(errno)) return static_cast<int>(fd);
        if (errno == ENOSYS) openat2Refused.store(true, std::memory_order_relaxed);
    }
    return walkWithoutLinks(path, flags);
}

namespace {

bool isCatalogued(int fd, const platform::FileIdentity& identity, struct stat& s) {
    return fstat(fd, &s) == 0 && S_ISREG(s.st_mode) &&
           platform::FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)} == identity;
}

// A link met anywhere on the way, or at the end.
int32_t failureOf(int error) { return error == ELOOP ? platform::notTheCataloguedFile : error; }

// The name, not followed at its end, is a regular file of the identity;
// false with errno 0 where it is something else, else with the look's
// error.
bool looksCatalogued(const char* name, const platform::FileIdentity& identity) {
    struct statx x {};
    if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &x) != 0) return false;
    errno = 0;
    return S_ISREG(x.stx_mode) &&
           platform::FileIdentity{static_cast<uint64_t>(makedev(x.stx_dev_major, x.stx_dev_minor)),
                                  static_cast<uint64_t>(x.stx_ino)} == identity;
}

int32_t lookFailure(int error) { return error == 0 ? platform::notTheCataloguedFile : failureOf(error); }

}  // namespace

namespace platform {

// First a look that opens nothing: only a regular file of the catalogued
// identity is then opened for reading, and that open follows no link on the
// way, may not block (a FIFO put in its place meanwhile) and is checked
// again. The look may pass a link among the directories (it decides only
// whether to open at all); the open itself never does.
int32_t tryOpenCatalogued(std::string_view path, const FileIdentity& identity, FileHandle& file,
                          OpenFileFacts& facts) {
    char name[PATH_MAX];
    if (path.size() >= sizeof name) return ENAMETOOLONG;
    std::memcpy(name, path.data(), path.size());
    name[path.size()] = '\0';
    struct stat s {};
    if (!looksCatalogued(name, identity)) return lookFailure(errno);
    const int fd = linuxlayer::openWithoutLinks(name, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failureOf(errno);
    if (!isCatalogued(fd, identity, s)) {
        close(fd);
        return notTheCataloguedFile;
    }
    file = fd;
    linuxlayer::describeOpenFile(fd, s, facts);
    return 0;
}

// One statx, nothing opened.
int32_t tryLookAtCatalogued(std::string_view path, const FileIdentity& identity, int64_t& size) {
    char name[PATH_MAX];
    if (path.size() >= sizeof name) return ENAMETOOLONG;
    std::memcpy(name, path.data(), path.size());
    name[path.size()] = '\0';
    struct statx x {};
    if (statx(AT_FDCWD, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO | STATX_SIZE, &x) != 0)
        return failureOf(errno);
    if (!S_ISREG(x.stx_mode) ||
        !(FileIdentity{static_cast<uint64_t>(makedev(x.stx_dev_major, x.stx_dev_minor)),
                       static_cast<uint64_t>(x.stx_ino)} == identity))
        return notTheCataloguedFile;
    size = static_cast<int64_t>(x.stx_size);
    return 0;
}

bool tooManyFilesOpen(int32_t error) { return error == EMFILE || error == ENFILE; }

uint32_t openFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return limit.rlim_cur > (1u << 20) ? 1u << 20 : static_cast<uint32_t>(limit.rlim_cur);
}

}  // namespace platform
