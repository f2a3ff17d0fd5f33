// floor: the least work any duplicate finder must do on a tree.
//
// Walks DIR recursively (without following symbolic links) and lists every
// regular file; then N threads (default 1) take the files in turn, open
// each, read at most its first 30000 bytes (or, with -w, every byte) and
// close it. Its time is the floor that ZWIL is compared against in
// bench/run.sh: heads on one thread and on 16 (the scan), every byte on 16
// (the comparison of big files).
//
// usage: floor [-t N] [-w] DIR...      prints "files bytes" on standard output
//
// Build: g++ -O2 -std=c++17 -pthread -o floor bench/floor.cpp

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeadBytes = 30000;
constexpr size_t kWholeBuffer = 1 << 20;

std::vector<std::string> g_paths;
std::atomic<size_t> g_next{0};
std::atomic<unsigned long long> g_files{0};
std::atomic<unsigned long long> g_bytes{0};
bool g_whole = false;

void readFile(const std::string& path, std::vector<char>& buffer) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "floor: %s: %s\n", path.c_str(), std::strerror(errno));
        return;
    }
    const size_t want = g_whole ? SIZE_MAX : kHeadBytes;
    size_t got = 0;
    while (got < want) {
        const size_t room = g_whole ? buffer.size() : kHeadBytes - got;
        ssize_t n = read(fd, buffer.data() + (g_whole ? 0 : got), room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    g_files += 1;
    g_bytes += got;
}

void reader() {
    std::vector<char> buffer(g_whole ? kWholeBuffer : kHeadBytes);
    for (size_t i = g_next++; i < g_paths.size(); i = g_next++) readFile(g_paths[i], buffer);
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
        if (type == DT_REG) g_paths.push_back(std::move(path));
        else if (type == DT_DIR) subdirs.push_back(std::move(path));
    }
    closedir(d);
    for (const std::string& sub : subdirs) walk(sub);
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 1;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-w") == 0) g_whole = true;
        else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) threads = std::atoi(argv[++i]);
        else break;
    }
    if (i == argc || threads < 1) {
        std::fprintf(stderr, "usage: floor [-t N] [-w] DIR...\n");
        return 2;
    }
    for (; i < argc; ++i) walk(argv[i]);
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(reader);
    reader();
    for (std::thread& t : pool) t.join();
    std::printf("%llu %llu\n", g_files.load(), g_bytes.load());
    return 0;
}
