// Linux layer, result files: their buffers in memory, creating them anew
// (never through an old name), writing whole lines, cutting a file back to
// its last complete line after a failed write, closing, discarding and
// deleting them, and deleting every whole document still open when a write
// fails or the process ends. The slots themselves (openOutputs) are shared
// with the signal handlers of process.cpp.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/linux/linux_state.h"

namespace {

using namespace platform::linuxlayer;

// Ten result files keep a buffer each for the whole run, within the help
// screen's memory budget at a million files; 32 KiB still makes a write
// call rare beside the files read.
constexpr std::size_t outputBufferSize = 32 * 1024;

// Every write to a result file is whole lines. wholeLinesEnd is where the
// last complete line on disk ends: a failed write cuts the file back to it.
struct OutputBuffer {
    char bytes[outputBufferSize];
    std::size_t used = 0;
    off_t onDisk = 0;
    off_t wholeLinesEnd = 0;
};
OutputBuffer outputBuffers[outputSlots];

// Whether any result file holds bytes in memory.
bool resultBytesPending = false;

// After a failed write: also what the console got since the result files
// got theirs, which may name lines the files now lack.
void dropAllBuffers() {
    for (OutputBuffer& buffer : outputBuffers) buffer.used = 0;
    deleteUnfinishedDocuments();
    resultBytesPending = false;
    dropConsoleAfterMark();
}

// Writes the slot's buffer. On a failure the file is cut back to its last
// complete line, and nothing of any buffer is written any more: the files
// end where the failure found them, each with whole lines only.
bool writeBuffer(int slot, int& error) {
    OutputBuffer& buffer = outputBuffers[slot];
    int fd = openOutputs[slot].fd;
    std::size_t done = 0;
    while (fd >= 0 && done < buffer.used) {
        ssize_t n = ::write(fd, buffer.bytes + done, buffer.used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        error = n < 0 ? errno : EIO;
        while (done > 0 && buffer.bytes[done - 1] != '\n') --done;
        if (done > 0) buffer.wholeLinesEnd = buffer.onDisk + static_cast<off_t>(done);
        int cut = ftruncate(fd, buffer.wholeLinesEnd);
        (void)cut;  // a file the system will not cut cannot be helped
        dropAllBuffers();
        return false;
    }
    while (done > 0 && buffer.bytes[done - 1] != '\n') --done;
    if (done > 0) buffer.wholeLinesEnd = buffer.onDisk + static_cast<off_t>(done);
    buffer.onDisk += static_cast<off_t>(buffer.used);
    buffer.used = 0;
    return true;
}

void flushSlot(int slot) {
    int error = 0;
    if (!writeBuffer(slot, error)) platform::failUnhandled(error, openOutputs[slot].name);
}

}  // namespace

namespace platform::linuxlayer {

void flushOutputFiles() {
    for (int slot = 0; slot < outputSlots; ++slot)
        if (openOutputs[slot].fd >= 0 && outputBuffers[slot].used > 0) flushSlot(slot);
    resultBytesPending = false;
}

void deleteUnfinishedDocuments() {
    for (int slot = 0; slot < outputSlots; ++slot) {
        OpenOutput& output = openOutputs[slot];
        if (output.fd < 0 || !output.wholeDocument) continue;
        const int fd = output.fd;
        output.fd = -1;
        outputBuffers[slot].used = 0;
        close(fd);
        unlink(output.name);
    }
}

void flushOutputFilesQuietly() {
    int error = 0;
    for (int slot = 0; slot < outputSlots; ++slot)
        if (!writeBuffer(slot, error)) return;
}

}  // namespace platform::linuxlayer

namespace platform {

// The file is made anew: truncating the old one would write through any other
// name it has, into a file another user left there (and can read and change
// afterwards), or into a FIFO that nobody reads (and hang). The old name is
// removed first; where that fails, nothing is created.
bool createOutputFile(const char* name, OutputHandle& file) {
    int slot = 0;
    while (slot < outputSlots && openOutputs[slot].fd >= 0) ++slot;
    if (slot == outputSlots) return false;
    std::strncpy(openOutputs[slot].name, name, sizeof openOutputs[slot].name - 1);
    if (unlink(name) != 0 && errno != ENOENT) return false;
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    outputBuffers[slot].used = 0;
    outputBuffers[slot].onDisk = 0;
    outputBuffers[slot].wholeLinesEnd = 0;
    openOutputs[slot].wholeDocument = false;
    openOutputs[slot].fd = fd;
    file = slot;
    return true;
}

// The owner of a directory may always rename in it, and so may everyone who
// can write to it unless it is sticky; root is trusted as ever.
bool othersMayReplaceResultFiles() {
    struct stat s {};
    if (stat(".", &s) != 0) return false;
    if (s.st_uid != geteuid() && s.st_uid != 0) return true;
    if (s.st_mode & S_ISVTX) return false;
    return (s.st_mode & S_IWOTH) != 0 || ((s.st_mode & S_IWGRP) != 0 && s.st_gid != getegid());
}

void writeOutputFile(OutputHandle file, std::string_view bytes) {
    int slot = static_cast<int>(file);
    OutputBuffer& buffer = outputBuffers[slot];
    // A whole document is gone after any failure: the console may show what
    // it lacks, so its bytes leave the console's mark alone (the scan's lines
    // stay shown when a later write fails).
    if (!resultBytesPending && !bytes.empty() && !openOutputs[slot].wholeDocument) {
        resultBytesPending = true;
        markConsoleForResults();
    }
    while (!bytes.empty()) {
        if (buffer.used == outputBufferSize) flushSlot(slot);
        if (buffer.used + bytes.size() > outputBufferSize && buffer.used > 0) flushSlot(slot);
        std::size_t n = std::min(bytes.size(), outputBufferSize - buffer.used);
        std::memcpy(buffer.bytes + buffer.used, bytes.data(), n);
        buffer.used += n;
        bytes.remove_prefix(n);
    }
}

void closeOutputFile(OutputHandle file) {
    flushSlot(static_cast<int>(file));
    int fd = openOutputs[file].fd;
    openOutputs[file].fd = -1;
    if (fd >= 0 && close(fd) != 0) failUnhandled(errno, openOutputs[file].name);
}

// What is buffered is dropped, not written: an abort on a full disk must
// still end with the files gone.
int32_t discardOutputFile(OutputHandle file) {
    outputBuffers[file].used = 0;
    int fd = openOutputs[file].fd;
    openOutputs[file].fd = -1;
    if (fd >= 0 && close(fd) != 0) failUnhandled(errno, openOutputs[file].name);
    return unlink(openOutputs[file].name) == 0 ? 0 : errno;
}

void markWholeDocument(OutputHandle file) { openOutputs[file].wholeDocument = true; }

bool outputFileIdentity(OutputHandle file, FileIdentity& identity) {
    struct stat s {};
    if (fstat(openOutputs[file].fd, &s) != 0) return false;
    identity = FileIdentity{static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)};
    return true;
}

int32_t deleteFile(const char* name) { return unlink(name) == 0 ? 0 : errno; }

}  // namespace platform
