// floor: the least work any duplicate finder must do on a tree.
//
// Walks DIR recursively (without following symbolic links), opens every
// regular file, reads at most its first 30000 bytes and closes it, one file
// at a time on one thread. Its time is the floor that ZWIL's scan is
// compared against in bench/run.sh.
//
// usage: floor DIR...      prints "files bytes" on standard output
//
// Build: g++ -O2 -std=c++17 -o floor bench/floor.cpp

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kHeadBytes = 30000;

unsigned long long g_files = 0;
unsigned long long g_bytes = 0;
char g_buffer[kHeadBytes];

void readHead(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "floor: %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    size_t got = 0;
    while (got < kHeadBytes) {
        ssize_t n = read(fd, g_buffer + got, kHeadBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    ++g_files;
    g_bytes += got;
}

void walk(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        std::fprintf(stderr, "floor: %s: %s\n", dir.c_str(), std::strerror(errno));
        return;
    }
    std::vector<std::string> subdirs;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        std::string path = dir;
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) continue;
            if (S_ISREG(st.st_mode)) type = DT_REG;
            else if (S_ISDIR(st.st_mode)) type = DT_DIR;
        }
        if (type == DT_REG) readHead(path);
        else if (type == DT_DIR) subdirs.push_back(std::move(path));
    }
    closedir(d);
    for (const std::string& sub : subdirs) walk(sub);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: floor DIR...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) walk(argv[i]);
    std::printf("%llu %llu\n", g_files, g_bytes);
    return 0;
}
