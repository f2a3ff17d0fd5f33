// POSIX layer, files: the current directory, directory enumeration with
// directory-relative opens, reading the files to be summed and compared, and
// the result files. Symbolic links are never followed inside a walk, and
// nothing but regular files and directories is ever opened (a FIFO would hang
// the scan, a device is no file).
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/posix_state.h"

namespace platform {

// Walks directories and moves file bytes through plain descriptors. openDirectory starts a walk,
// nextEntry yields names, and openSubdirectory and openEntryForReading resolve those names against
// the open parent, so a path renamed meanwhile does not lead elsewhere. Result files take another
// route: createOutputFile claims a slot in openOutputs, writeOutputFile gathers bytes in the
// buffer of the same index, and closeOutputFile writes the rest and frees the slot. The signal
// handler reads the same slots, so the order in which name and descriptor change matters.
struct Directory {
    DIR* stream;
    // The descriptor inside stream, kept for the *at calls; closedir closes it, so it must not be
    // closed separately.
    int fd;
};

}  // namespace platform

namespace {

using namespace platform::posix;

constexpr int32_t dosTimeOutOfRange = 0x00210000;  // 1980-01-01 00:00:00
constexpr uint8_t attributeReadOnly = 0x01;
constexpr uint8_t attributeHidden = 0x02;
constexpr uint8_t attributeArchive = 0x20;
// O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; O_NOFOLLOW
// makes a link fail with ELOOP.
constexpr int readFlags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
constexpr std::size_t outputBufferSize = 65536;

struct OutputBuffer {
    char bytes[outputBufferSize];
    std::size_t used = 0;
};
OutputBuffer outputBuffers[outputSlots];

// Local time in DOS form, date in the high half and time in the low half. 2024-03-15 13:45:31
// gives date 0x586F and time 0x6DAF, so 0x586F6DAF; the odd second is lost by halving. The year
// has seven bits, hence the limit 2107, and from 2044 on the result is negative as an int32_t.
int32_t packDosTime(time_t seconds) {
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return dosTimeOutOfRange;
    int year = local.tm_year + 1900;
    if (year < 1980 || year > 2107) return dosTimeOutOfRange;
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int32_t>((date << 16) | time);
}

// A Text as a NUL-terminated name for the system calls, without allocating.
struct CName {
    // The text may hold at most Text::capacity bytes, which leaves one for the NUL. A temporary
    // CName lives until the end of the full expression, so its bytes outlast the system call they
    // are passed to.
    explicit CName(const Text& text) {
        std::memcpy(bytes, text.data(), text.size());
        bytes[text.size()] = '\0';
    }
    char bytes[Text::capacity + 1];
};

// Takes over fd, including a failed open's -1, which becomes nullptr. Once fdopendir succeeds the
// stream owns the descriptor; until then it has to be closed here or it would leak.
platform::Directory* wrap(int fd) {
    if (fd < 0) return nullptr;
    DIR* stream = fdopendir(fd);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    return new platform::Directory{stream, fd};
}

void flushSlot(int slot, bool failOnError) {
    OutputBuffer& buffer = outputBuffers[slot];
    int fd = openOutputs[slot].fd;
    if (fd >= 0 && buffer.used > 0) writeAll(fd, buffer.bytes, buffer.used, failOnError);
    buffer.used = 0;
}

}  // namespace

namespace platform::posix {

// Runs on the way out of failUnhandled, so a write error is ignored here; reporting it would call
// failUnhandled again.
void flushOutputFilesQuietly() {
    for (int slot = 0; slot < outputSlots; ++slot) flushSlot(slot, false);
}

}  // namespace platform::posix

namespace platform {

PathStyle nativePathStyle() { return PathStyle::Posix; }

char pathSeparator() { return '/'; }

Text currentDirectory() {
    char buffer[4096];
    // getcwd fails when the directory has been removed or its path does not fit the buffer; the
    // root then stands in.
    if (getcwd(buffer, sizeof buffer) == nullptr) return Text("/");
    return Text(buffer);
}

Text currentDirectoryOfDrive(char) { return Text(); }

Directory* openDirectory(const Text& path) {
    // The user named it: a link to a directory is followed here, and only here.
    return wrap(open(CName(path).bytes, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// O_NOFOLLOW also catches an entry that was a directory when listed and has become a link since;
// the result is then nullptr.
Directory* openSubdirectory(Directory* parent, const Text& name, const Text&) {
    return wrap(openat(parent->fd, CName(name).bytes,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// An inode number is unique only within its file system, so the device belongs to the identity.
FileIdentity directoryIdentity(Directory* directory) {
    struct stat s {};
    fstat(directory->fd, &s);
    return FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
}

bool nextEntry(Directory* directory, DirectoryEntry& entry) {
    for (;;) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        struct dirent* d = readdir(directory->stream);
        if (d == nullptr) return false;
        unsigned char type = d->d_type;
        // Some file systems do not fill in d_type, so the entry itself is asked, without following
        // a link. One that has vanished meanwhile is skipped.
        if (type == DT_UNKNOWN) {
            struct stat s {};
            if (fstatat(directory->fd, d->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(s.st_mode) ? DT_DIR : S_ISREG(s.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // "." and ".." are directories too and are handed on like the others.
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

// file and info are set only for Opened, errorCode only for Failed. The facts come from the open
// descriptor, not the name, so they describe the very file that will be read even if the name is
// replaced.
OpenResult openEntryForReading(Directory* directory, const DirectoryEntry& entry, const Text&,
                               FileHandle& file, FileInfo& info, int32_t& errorCode) {
    int fd = openat(directory->fd, CName(entry.name).bytes, readFlags);
    if (fd < 0) {
        if (errno == ELOOP) return OpenResult::NotAFile;  // became a link since the listing
        errorCode = errno;
        return OpenResult::Failed;
    }
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        close(fd);
        return OpenResult::NotAFile;
    }
    info.size = static_cast<int64_t>(s.st_size);
    info.dateTime = packDosTime(s.st_mtime);
    // The attributes are derived: a file ".x" with mode 0444 gets 0x20, 0x01 and 0x02, together
    // 0x23. Only the owner's write bit counts, whoever runs the program.
    info.attributes = attributeArchive;
    if ((s.st_mode & S_IWUSR) == 0) info.attributes |= attributeReadOnly;
    if (entry.name.size() > 0 && entry.name[0] == '.') info.attributes |= attributeHidden;
    info.identity = FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    info.linkCount = static_cast<uint32_t>(s.st_nlink);
    file = fd;
    return OpenResult::Opened;
}

FileHandle openForReading(const Text& path) {
    int fd = open(CName(path).bytes, readFlags);
    if (fd < 0) failUnhandled(errno);
    return fd;
}

// May return fewer bytes than asked for; 0 means the end of the file. An interrupted read is
// repeated, and other errors do not return to the caller.
int32_t readFile(FileHandle file, void* buffer, int32_t length) {
    for (;;) {
        ssize_t n = ::read(static_cast<int>(file), buffer, static_cast<std::size_t>(length));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) failUnhandled(errno);
    }
}

OpenFileFacts openFileFacts(FileHandle file) {
    struct stat s {};
    if (fstat(static_cast<int>(file), &s) != 0) failUnhandled(errno);
    OpenFileFacts facts;
    facts.identity = FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    facts.size = static_cast<int64_t>(s.st_size);
    facts.modified = FileStamp{static_cast<int64_t>(s.st_mtim.tv_sec), static_cast<int64_t>(s.st_mtim.tv_nsec)};
    facts.changed = FileStamp{static_cast<int64_t>(s.st_ctim.tv_sec), static_cast<int64_t>(s.st_ctim.tv_nsec)};
    return facts;
}

// pread leaves the file position alone, so calls to readFile on the same handle carry on where
// they were.
int32_t readFileAt(FileHandle file, void* buffer, int32_t length, int64_t offset) {
    for (;;) {
        ssize_t n = ::pread(static_cast<int>(file), buffer, static_cast<std::size_t>(length),
                            static_cast<off_t>(offset));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) failUnhandled(errno);
    }
}

void closeFile(FileHandle file) {
    if (close(static_cast<int>(file)) != 0) failUnhandled(errno);
}

bool createOutputFile(const char* name, OutputHandle& file) {
    int slot = 0;
    while (slot < outputSlots && openOutputs[slot].fd >= 0) ++slot;
    if (slot == outputSlots) return false;
    // The name goes in before fd is set, because onSignal unlinks the name of a slot whose fd is
    // not negative. The last byte is never written and stays NUL.
    std::strncpy(openOutputs[slot].name, name, sizeof openOutputs[slot].name - 1);
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    outputBuffers[slot].used = 0;
    openOutputs[slot].fd = fd;
    file = slot;
    return true;
}

void writeOutputFile(OutputHandle file, std::string_view bytes) {
    OutputBuffer& buffer = outputBuffers[file];
    // With 65000 bytes held, 1000 more would make 66000, over 65536, so the 65000 are written
    // first and the new ones start at 0. A block larger than the whole buffer also passes here
    // first, which keeps the bytes in order when it is then written directly.
    if (buffer.used + bytes.size() > outputBufferSize) flushSlot(static_cast<int>(file), true);
    if (bytes.size() > outputBufferSize) {
        writeAll(openOutputs[file].fd, bytes.data(), bytes.size(), true);
        return;
    }
    std::memcpy(buffer.bytes + buffer.used, bytes.data(), bytes.size());
    buffer.used += bytes.size();
}

void closeOutputFile(OutputHandle file) {
    flushSlot(static_cast<int>(file), true);
    int fd = openOutputs[file].fd;
    // The slot is freed before the close, so a signal from here on neither deletes the finished
    // file nor closes its descriptor a second time. The flush above still needed fd.
    openOutputs[file].fd = -1;
    if (fd >= 0 && close(fd) != 0) failUnhandled(errno);
}

int32_t deleteFile(const char* name) { return unlink(name) == 0 ? 0 : errno; }

}  // namespace platform
