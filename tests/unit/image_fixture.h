// The file-system images of the shared-block tests, for C++: loop-mounted
// btrfs, XFS (with reflink) and ext4 images that tests/images.py makes,
// inside a mount namespace of this test process's own, so that they go with
// the process however it ends; and the files written into them.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace images {

constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// The namespace is entered once for the process; "" when it worked.
inline const std::string& privateMounts() {
    static const std::string reason = [] {
        if (geteuid() != 0) return std::string("needs root to mount images");
        if (unshare(CLONE_NEWNS) != 0) return std::string("a mount namespace is refused here");
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("the mounts cannot be made private");
        return std::string();
    }();
    return reason;
}

inline std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    status = pclose(pipe);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// An image of kind mounted for the test; empty mount where there is none,
// with the reason.
struct Image {
    std::string kind, folder, mount, reason;
    explicit Image(const char* kindOfImage) : kind(kindOfImage) {
        reason = privateMounts();
        if (!reason.empty()) return;
        int status = 0;
        const std::string out = run(std::string("'" ZWIL_PYTHON "' '" ZWIL_IMAGES "' mount ") + kind + " " +
                                        std::to_string(getpid()),
                                    status);
        if (status != 0) {
            reason = out.empty() ? "images.py failed" : out;
            return;
        }
        folder = out;
        mount = folder + "/mnt";
    }
    ~Image() {
        if (folder.empty()) return;
        int status = 0;
        run(std::string("'" ZWIL_PYTHON "' '" ZWIL_IMAGES "' unmount '") + folder + "'", status);
    }
    // The bytes free for data, once everything written has reached the
    // disk: the blocks available (btrfs counts its metadata among the
    // blocks free).
    int64_t freeBytes() const {
        const int fd = open(mount.c_str(), O_RDONLY | O_DIRECTORY);
        syncfs(fd);
        close(fd);
        sync();
        struct statvfs s {};
        statvfs(mount.c_str(), &s);
        return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
    }
};

inline std::vector<char> randomBytes(int64_t size, unsigned seed) {
    std::vector<char> bytes(static_cast<std::size_t>(size));
    std::mt19937 generator(seed);
    for (char& b : bytes) b = static_cast<char>(generator());
    return bytes;
}

// Writes bytes at each of the offsets of a file of the length given (the
// rest holes), each write a block of its own on disk, and syncs it.
inline void writeFile(const std::string& path, const std::vector<char>& bytes, int64_t length,
               const std::vector<int64_t>& offsets = {0}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (int64_t at : offsets) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }
    ASSERT_EQ(ftruncate(fd, length), 0);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
}

inline std::vector<char> contentOf(const std::string& path) {
    std::vector<char> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

// What must not change about a file: its inode and its times.
struct Look {
    ino_t inode;
    timespec modified, changed;
    off_t size;
};
inline Look lookAt(const std::string& path) {
    struct stat s {};
    stat(path.c_str(), &s);
    return Look{s.st_ino, s.st_mtim, s.st_ctim, s.st_size};
}
inline void expectSame(const Look& before, const Look& after) {
    EXPECT_EQ(before.inode, after.inode);
    EXPECT_EQ(before.size, after.size);
    EXPECT_EQ(before.modified.tv_sec, after.modified.tv_sec);
    EXPECT_EQ(before.modified.tv_nsec, after.modified.tv_nsec);
    EXPECT_EQ(before.changed.tv_sec, after.changed.tv_sec);
    EXPECT_EQ(before.changed.tv_nsec, after.changed.tv_nsec);
}

}  // namespace images

// Skips the test, saying why, where its image could not be had.
#define NEED(image) \
    if ((image).mount.empty()) GTEST_SKIP() << "no " << (image).kind << " image: " << (image).reason
