// A platform that lives in memory, for tests of what real files cannot be
// made to do: a read that fails, a result file that cannot be written, a file
// that shrinks between the scan and the comparison. It implements
// platform/platform.h; this header is what a test uses to set it up and to
// look at the outcome.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fake {

// Thrown where the real platform ends the process (exitProcess,
// failUnhandled), so a test can look at everything afterwards.
struct ProcessEnd {
    int32_t exitCode;
};

struct File {
    std::string content;            // what the scan reads
    bool changesAfterScan = false;  // the comparison reads laterContent instead
    std::string laterContent;
    int32_t scanReadError = 0;      // nonzero: the scan's read fails with it
    int32_t compareReadError = 0;   // nonzero: every read after the scan fails with it
    int32_t opensBeforeError = -1;  // from 0: the comparison's opens after so many fail (EACCES)
    // From 0: the file changes to laterContent right after the comparison's
    // open after so many, once that open has looked at it: that open finds
    // the catalogued file and size, its reads and looks find laterContent,
    // and so does everything after it.
    int32_t opensBeforeChange = -1;
    // Nonempty: this name shows the file of that path under a device of its
    // own, as an overlay mount shows the files of its lower directory.
    std::string nameOf;
    // The name is a symbolic link now: the walk does not list it, and the
    // comparison finds no regular file there.
    bool isLink = false;
    // The full write time; every file shows the same packed time.
    int64_t writeTime = 0;
    // Nonzero: the scan's open fails with it (a file without read right);
    // a look at the name still shows its identity, unless lookFails.
    int32_t openError = 0;
    bool lookFails = false;
};

// An empty tree, an empty console, no result files; the current directory
// is "/home/zwil".
void reset();
// From now on threads start (or, with false, no longer start), and the
// platform counts four processors: the core starts its default readers as
// on a real machine. A run ends its readers.
void useThreads(bool start = true);
// A file at an absolute path ("/data/a"); its directories exist with it.
File& addFile(const std::string& path, const std::string& content);
// A further name of the file at existing (a hard link): one file, one
// identity, as many links as names.
void addLink(const std::string& path, const std::string& existing);
// From now on every directory lists its entries in the reverse order.
void reverseListings(bool reverse = true);
// Writes to the result file fail with errorNumber once it would hold more
// than capacity bytes; what was written before stays.
void limitResultFile(const std::string& name, std::size_t capacity, int32_t errorNumber);

// Changes of the tree, as another program makes them while ZWIL runs. A
// rewrite keeps the file (its identity), a replacement is another file at
// the name, a link stands in its place, and a removed name is gone.
void rewriteFile(const std::string& path, const std::string& content);
void replaceFile(const std::string& path, const std::string& content);
void replaceByLink(const std::string& path);
void removeFile(const std::string& path);

// Keys from now on, as pressed: each byte one key. An action stands between
// two keys (while the run is paused, say): it runs once the readers have
// been idle for a moment, as a person's change comes long after the reads
// that went before it. Once the keys are used up, input has ended.
void pressKey(int32_t key);
// From now on (until called with false) the readers touch files only while
// the main thread waits, and every second timed wait of the main thread
// ends at once: the main thread then polls the keys while it waits for a
// reader (the core's wait polls), where a test can press keys and change the
// tree as at a step poll. To be called on the main thread.
void readersReadOnlyWhileTheMainThreadWaits(bool pace = true);
void whenKeysReachHere(std::function<void()> action);
// An environment variable for the next runs (ZWIL_THREADS, say); empty
// removes it.
void setEnvironment(const std::string& name, const std::string& value);

const std::string& console();
// How often a file was opened for the comparison (after the scan).
std::size_t comparisonOpens();
// Whether a reader thread has read the file at path to its end for the
// comparison: a read handed in ahead is done, whatever the main thread does.
bool readByAReader(const std::string& path);
bool resultFileExists(const std::string& name);
// text without REPORT.JSON's line of the arguments.
std::string withoutJsonArguments(const std::string& text);
const std::string& resultFile(const std::string& name);

}  // namespace fake
