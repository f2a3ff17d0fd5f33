// The in-memory platform: files in a map by full path, directories derived
// from the paths, result files as strings, the console as one string, no
// keys (input has ended). Every object of a run that the core holds a
// pointer to is owned here, so a run that ends by an exception leaks
// nothing. Threads are real
// once a test program asks for them (useThreads): the files are then read
// under one lock, from any thread.
#include "tests/fake_platform/fake_platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace platform {

struct Directory {
    std::string path;  // with its trailing "/"
    std::vector<DirectoryEntry> entries;
    std::size_t next = 0;
};

struct Lock {
    std::mutex mutex;
};

struct Semaphore {
    std::mutex mutex;
    std::condition_variable signalled;
    uint32_t count = 0;
};

}  // namespace platform

namespace {

// An open file reads the file it opened, whatever stands at its name later
// (a file replaced or removed meanwhile), as a real one does.
struct OpenFile {
    std::string path;
    bool afterScan;
    std::shared_ptr<fake::File> file;
    platform::FileIdentity identity;
    std::size_t position = 0;
};

struct ResultFile {
    std::string bytes;
    bool exists = false;
    std::size_t capacity = SIZE_MAX;
    int32_t errorNumber = 0;
    bool open = false;
    bool wholeDocument = false;  // deleted where it cannot be finished
};

struct State {
    std::map<std::string, std::shared_ptr<fake::File>> files;
    std::map<std::string, uint64_t> identities;  // of files, by path
    // Of directories, by path with its separator: numbered from 101 in the
    // order the files in them are made, so that no walk's order changes one.
    std::map<std::string, uint64_t> directoryIdentities;
    std::vector<std::unique_ptr<platform::Directory>> directories;
    std::vector<OpenFile> openFiles;  // handle = position + 1
    std::map<std::string, ResultFile> results;
    std::vector<std::string> outputHandles;  // handle = position + 1
    std::string console;
    std::size_t comparisonOpens = 0;
    // The files a reader thread read to their end through a comparison's open.
    std::set<std::string> readByAReader;
    // Keys to come; an entry without a key is an action.
    struct Key {
        int32_t key;
        std::function<void()> action;
    };
    std::deque<Key> keys;
    std::map<std::string, std::string> environment;
    std::chrono::steady_clock::time_point lastFileOperation;
};
State state;

bool threadsStart = false;
std::atomic<uint32_t> actionsRun{0};  // changes made between keys, for the clock
bool listingsReversed = false;

// The readers' pace (fake::readersReadOnlyWhileTheMainThreadWaits): a reader
// touches a file only while the main thread waits, and the main thread's
// every other timed wait ends at once, as if a millisecond had passed with
// nothing done, so that it polls the keys while a reader holds what it
// waits for.
std::atomic<bool> paced{false};
std::atomic<std::thread::id> mainThread;
std::mutex paceLock;
std::condition_variable mainThreadWaits;
int32_t mainWaits = 0;     // under paceLock
bool skipNextWait = false;  // the main thread's
// Readers started and not ended; of them, those at rest: asleep, or held
// until the main thread waits.
std::atomic<int32_t> readersAlive{0};
std::atomic<int32_t> readersAtRest{0};

bool onMainThread() { return std::this_thread::get_id() == mainThread.load(); }

struct AtRest {
    bool counted = !onMainThread();
    AtRest() {
        if (counted) readersAtRest.fetch_add(1);
    }
    ~AtRest() {
        if (counted) readersAtRest.fetch_sub(1);
    }
};

void waitForTheMainThreadToWait() {
    if (!paced.load() || onMainThread()) return;
    const AtRest resting;
    std::unique_lock<std::mutex> guard(paceLock);
    mainThreadWaits.wait(guard, [] { return mainWaits > 0 || !paced.load(); });
}

// While the main thread waits, the readers go on.
struct MainThreadWaiting {
    bool counted = paced.load() && onMainThread();
    MainThreadWaiting() {
        if (!counted) return;
        {
            std::lock_guard<std::mutex> guard(paceLock);
            mainWaits = mainWaits + 1;
        }
        mainThreadWaits.notify_all();
    }
    ~MainThreadWaiting() {
        if (!counted) return;
        std::lock_guard<std::mutex> guard(paceLock);
        mainWaits = mainWaits - 1;
    }
};

// What the readers may touch: the files, their handles and identities.
std::mutex filesLock;
struct ReaderPace {
    ReaderPace() { waitForTheMainThreadToWait(); }
};
struct FilesGuard {
    ReaderPace pace;
    std::lock_guard<std::mutex> guard{filesLock};
    explicit FilesGuard(std::mutex&) { state.lastFileOperation = std::chrono::steady_clock::now(); }
};

// Waits until every reader is at rest (at most a second) and no file was
// touched for two milliseconds (at most a tenth of a second more): what the
// readers had in hand is then read, however busy the machine.
void letReadersSettle() {
    const MainThreadWaiting waiting;
    using namespace std::chrono;
    const auto resting = steady_clock::now() + seconds(1);
    while (readersAtRest.load() < readersAlive.load() && steady_clock::now() < resting)
        std::this_thread::sleep_for(microseconds(50));
    const auto until = steady_clock::now() + milliseconds(100);
    for (;;) {
        steady_clock::time_point last;
        {
            std::lock_guard<std::mutex> guard(filesLock);
            last = state.lastFileOperation;
        }
        const auto now = steady_clock::now();
        if (now - last >= milliseconds(2) || now >= until) return;
        std::this_thread::sleep_for(milliseconds(1));
    }
}

// The actions at the head of the keys run; true when a key is waiting.
bool keyAhead() {
    while (!state.keys.empty() && state.keys.front().action) {
        std::function<void()> action = std::move(state.keys.front().action);
        state.keys.pop_front();
        if (threadsStart) letReadersSettle();
        actionsRun.fetch_add(1);
        action();
    }
    return !state.keys.empty();
}

uint64_t identityOf(const std::string& path) {
    auto found = state.identities.find(path);
    if (found != state.identities.end()) return found->second;
    uint64_t id = state.identities.size() + 1;
    state.identities[path] = id;
    return id;
}

uint64_t directoryIdentityOf(const std::string& path) {
    auto found = state.directoryIdentities.find(path);
    if (found != state.directoryIdentities.end()) return found->second;
    uint64_t id = state.directoryIdentities.size() + 101;
    state.directoryIdentities[path] = id;
    return id;
}

// Every directory above a file being made, from the top.
void numberDirectoriesAbove(const std::string& path) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1))
        directoryIdentityOf(path.substr(0, slash + 1));
}

// A name of another file has that file's inode number under the overlay's
// device.
platform::FileIdentity identityOfFile(const std::string& path) {
    const std::string& shown = state.files.at(path)->nameOf;
    if (shown.empty()) return platform::FileIdentity{1, identityOf(path)};
    return platform::FileIdentity{2, identityOf(shown)};
}

bool directoryExists(const std::string& path) {
    for (const auto& file : state.files)
        if (file.first.compare(0, path.size(), path) == 0) return true;
    return false;
}

platform::Directory* enumerate(const std::string& path) {
    if (!directoryExists(path)) return nullptr;
    auto directory = std::make_unique<platform::Directory>();
    directory->path = path;
    directory->entries.push_back({Text("."), true});
    directory->entries.push_back({Text(".."), true});
    std::set<std::string> seen;
    for (const auto& file : state.files) {
        if (file.first.compare(0, path.size(), path) != 0) continue;
        std::string rest = file.first.substr(path.size());
        if (file.second->isLink && rest.find('/') == std::string::npos) continue;  // links are not listed
        std::size_t slash = rest.find('/');
        std::string name = rest.substr(0, slash);
        if (seen.insert(name).second) directory->entries.push_back({Text(name), slash != std::string::npos});
    }
    if (listingsReversed) std::reverse(directory->entries.begin() + 2, directory->entries.end());
    state.directories.push_back(std::move(directory));
    return state.directories.back().get();
}

uint32_t linksOf(const std::shared_ptr<fake::File>& file) {
    if (file.use_count() == 1) return 1;
    uint32_t links = 0;
    for (const auto& named : state.files) links += named.second == file ? 1 : 0;
    return links;
}

OpenFile& openFileOf(platform::FileHandle handle) {
    return state.openFiles.at(static_cast<std::size_t>(handle - 1));
}

// Returns 0 or the error of the read.
int32_t readAt(OpenFile& open, void* buffer, int32_t length, std::size_t offset, int32_t& count) {
    const fake::File& file = *open.file;
    int32_t error = open.afterScan ? file.compareReadError : file.scanReadError;
    if (error != 0) return error;
    const std::string& bytes = open.afterScan && file.changesAfterScan ? file.laterContent : file.content;
    count = 0;
    if (offset >= bytes.size()) return 0;
    std::size_t n = std::min(static_cast<std::size_t>(length), bytes.size() - offset);
    bytes.copy(static_cast<char*>(buffer), n, offset);
    count = static_cast<int32_t>(n);
    if (open.afterScan && offset + n == bytes.size() && !onMainThread()) state.readByAReader.insert(open.path);
    return 0;
}

}  // namespace

namespace fake {

void reset() {
    std::lock_guard<std::mutex> guard(filesLock);
    state = State();
    listingsReversed = false;
}

void rewriteFile(const std::string& path, const std::string& content) {
    FilesGuard guard(filesLock);
    fake::File& file = *state.files.at(path);
    file.content = content;
    file.changesAfterScan = false;
}

void replaceFile(const std::string& path, const std::string& content) {
    FilesGuard guard(filesLock);
    state.files[path] = std::make_shared<fake::File>();
    state.files[path]->content = content;
    state.identities[path] = state.identities.size() + 1000;
}

void replaceByLink(const std::string& path) {
    FilesGuard guard(filesLock);
    state.files[path] = std::make_shared<fake::File>();
    state.files[path]->isLink = true;
    state.identities[path] = state.identities.size() + 1000;
}

void removeFile(const std::string& path) {
    FilesGuard guard(filesLock);
    state.files.erase(path);
}

void pressKey(int32_t key) { state.keys.push_back({key, nullptr}); }

void whenKeysReachHere(std::function<void()> action) { state.keys.push_back({0, std::move(action)}); }

void setEnvironment(const std::string& name, const std::string& value) {
    if (value.empty()) state.environment.erase(name);
    else state.environment[name] = value;
}

void useThreads(bool start) {
    threadsStart = start;
    mainThread.store(std::this_thread::get_id());
}

void readersReadOnlyWhileTheMainThreadWaits(bool pace) {
    mainThread.store(std::this_thread::get_id());
    skipNextWait = false;
    paced.store(pace);
    std::lock_guard<std::mutex> guard(paceLock);
    mainThreadWaits.notify_all();
}

void addLink(const std::string& path, const std::string& existing) {
    numberDirectoriesAbove(path);
    state.files[path] = state.files.at(existing);
    state.identities[path] = identityOf(existing);
}

void reverseListings(bool reverse) { listingsReversed = reverse; }

File& addFile(const std::string& path, const std::string& content) {
    identityOf(path);  // in the order the files are made, whichever thread opens them first
    numberDirectoriesAbove(path);
    std::shared_ptr<File>& made = state.files[path];
    if (!made) made = std::make_shared<File>();
    File& file = *made;
    file.content = content;
    return file;
}

void limitResultFile(const std::string& name, std::size_t capacity, int32_t errorNumber) {
    state.results[name].capacity = capacity;
    state.results[name].errorNumber = errorNumber;
}

const std::string& console() { return state.console; }

std::size_t comparisonOpens() {
    FilesGuard guard(filesLock);
    return state.comparisonOpens;
}

bool readByAReader(const std::string& path) {
    std::lock_guard<std::mutex> guard(filesLock);
    return state.readByAReader.count(path) != 0;
}

std::string withoutJsonArguments(const std::string& text) {
    const std::size_t at = text.find("\n\"arguments\": ");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + text.substr(text.find('\n', at + 1));
}

bool resultFileExists(const std::string& name) {
    auto found = state.results.find(name);
    return found != state.results.end() && found->second.exists;
}

const std::string& resultFile(const std::string& name) { return state.results.at(name).bytes; }

}  // namespace fake

namespace platform {

void startUp() {}

std::string environmentVariable(std::string_view name) {
    auto found = state.environment.find(std::string(name));
    return found == state.environment.end() ? std::string() : found->second;
}
// As the real layers do: a whole document still open when the process ends
// goes.
void deleteUnfinishedDocuments() {
    for (auto& [name, result] : state.results) {
        if (!result.open || !result.wholeDocument) continue;
        result.open = false;
        result.bytes.clear();
        result.exists = false;
    }
}

void exitProcess(uint8_t code) {
    deleteUnfinishedDocuments();
    throw fake::ProcessEnd{code};
}

void failUnhandled(int32_t errorNumber, const Text&) {
    deleteUnfinishedDocuments();
    state.console += "Laufzeitfehler " + std::to_string(errorNumber) + "\r\n";
    throw fake::ProcessEnd{errorNumber};
}

void sleepMilliseconds(uint32_t) {}

// The real clock, but a second later for every change made between two keys:
// a person's change comes long after the reads before it.
uint32_t steadyMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) +
           1000u * actionsRun.load();
}

void consoleWrite(std::string_view cp850) { state.console.append(cp850); }
void consoleClearToEndOfLine() {}
void consoleBrightText() {}
void consoleNormalText() {}
// No terminal here: no progress line, and no cause beside the number.
bool consoleProgressDue() { return false; }
void consoleProgress(std::string_view) {}
uint64_t bytesReadSoFar() { return 0; }
const char* errorCause(int32_t) { return ""; }
bool keyWaiting() { return keyAhead(); }

void discardWaitingKeys() {
    while (keyAhead()) state.keys.pop_front();
}

int32_t readKey() {
    if (!keyAhead()) return keyEnded;
    const int32_t key = state.keys.front().key;
    state.keys.pop_front();
    return key;
}

bool keyInputEnded() { return !keyAhead(); }
void osBeep(uint16_t, uint16_t) {}
void speakerTone(uint16_t, uint16_t) {}

const Facts& facts() {
    static const Facts inMemory{'/', false, true, true, true, true};
    return inMemory;
}

bool currentDirectory(std::string& path) {
    path = "/home/zwil";
    return true;
}
std::string currentDirectoryOfDrive(char) { return std::string(); }

bool isDirectory(const Text& path) {
    std::string directory = path.str();
    if (directory.empty() || directory.back() != '/') directory += '/';
    FilesGuard guard(filesLock);
    return directoryExists(directory);
}

Directory* openDirectory(const Text& path) { return enumerate(path.str()); }

Directory* openSubdirectory(Directory*, const Text&, const Text& fullPath) {
    return enumerate(fullPath.str() + "/");
}

FileIdentity directoryIdentity(Directory* directory) {
    FilesGuard guard(filesLock);
    return FileIdentity{1, directoryIdentityOf(directory->path)};
}

DirectoryKind directoryKind(Directory*) { return DirectoryKind::StoredData; }

// No links: the path as named, without its separator.
bool physicalDirectoryPath(const Text& path, Directory*, std::string& physical) {
    physical = path.str();
    if (physical.size() > 1 && physical.back() == '/') physical.pop_back();
    return true;
}

bool nextEntry(Directory* directory, DirectoryEntry& entry) {
    if (directory->next == directory->entries.size()) return false;
    entry = directory->entries[directory->next++];
    return true;
}

void closeDirectory(Directory*) {}

OpenResult openEntryForReading(Directory*, const DirectoryEntry&, const Text& fullPath,
                               FileHandle& file, FileInfo& info, int32_t& errorCode) {
    FilesGuard guard(filesLock);
    auto there = state.files.find(fullPath.str());
    if (there == state.files.end()) return OpenResult::Gone;
    if (there->second->isLink) return OpenResult::NotAFile;
    const fake::File& found = *there->second;
    if (found.openError != 0) {
        errorCode = found.openError;
        if (!found.lookFails) {
            info.identity = identityOfFile(fullPath.str());
            info.linkCount = linksOf(there->second);
            info.size = static_cast<int64_t>(found.content.size());
            info.lookedAt = true;
        }
        return OpenResult::Failed;
    }
    info.size = static_cast<int64_t>(found.content.size());
    info.linkCount = linksOf(there->second);
    info.lastWrite = LocalTime{2004, 1, 3, 9, 0, 6, true};
    info.writeTime = found.writeTime;
    info.attributes.archive = true;
    info.identity = identityOfFile(fullPath.str());
    state.openFiles.push_back({fullPath.str(), false, there->second, info.identity});
    file = static_cast<FileHandle>(state.openFiles.size());
    return OpenResult::Opened;
}

int32_t tryOpenFileFacts(FileHandle file, OpenFileFacts& facts);

// No links are followed: a link, or another file at the name, is not the
// file catalogued.
int32_t tryOpenCatalogued(std::string_view path, const FileIdentity& identity, FileHandle& file,
                          OpenFileFacts& facts) {
    {
        FilesGuard guard(filesLock);
        auto there = state.files.find(std::string(path));
        if (there == state.files.end()) return 2;  // ENOENT
        if (there->second->isLink || !(identityOfFile(there->first) == identity)) return notTheCataloguedFile;
        int32_t& opensLeft = there->second->opensBeforeError;
        if (opensLeft == 0) return 13;  // EACCES
        if (opensLeft > 0) opensLeft = opensLeft - 1;
        state.openFiles.push_back({there->first, true, there->second, identity});
        state.comparisonOpens = state.comparisonOpens + 1;
        file = static_cast<FileHandle>(state.openFiles.size());
    }
    const int32_t error = tryOpenFileFacts(file, facts);
    FilesGuard guard(filesLock);
    fake::File& opened = *openFileOf(file).file;
    if (opened.opensBeforeChange == 0) opened.changesAfterScan = true;
    if (opened.opensBeforeChange >= 0) opened.opensBeforeChange = opened.opensBeforeChange - 1;
    return error;
}

int32_t tryLookAtCatalogued(std::string_view path, const FileIdentity& identity, int64_t& size) {
    FilesGuard guard(filesLock);
    auto there = state.files.find(std::string(path));
    if (there == state.files.end()) return 2;  // ENOENT
    if (there->second->isLink || !(identityOfFile(there->first) == identity)) return notTheCataloguedFile;
    const fake::File& stored = *there->second;
    size = static_cast<int64_t>((stored.changesAfterScan ? stored.laterContent : stored.content).size());
    return 0;
}

bool tooManyFilesOpen(int32_t error) { return error == 24; }  // EMFILE
uint32_t openFileLimit() { return 1024; }

int32_t tryReadFile(FileHandle file, void* buffer, int32_t length, int32_t& count) {
    FilesGuard guard(filesLock);
    OpenFile& open = openFileOf(file);
    int32_t error = readAt(open, buffer, length, open.position, count);
    if (error == 0) open.position += static_cast<std::size_t>(count);
    return error;
}

int32_t tryReadFileAt(FileHandle file, void* buffer, int32_t length, int64_t offset, int32_t& count) {
    FilesGuard guard(filesLock);
    return readAt(openFileOf(file), buffer, length, static_cast<std::size_t>(offset), count);
}

int32_t tryCloseFile(FileHandle) { return 0; }

// The in-memory files share no blocks.
ShareResult shareBlocks(FileHandle, FileHandle, int64_t) {
    ShareResult result;
    result.outcome = ShareOutcome::NotShareable;
    result.errorCode = 95;  // EOPNOTSUPP
    return result;
}
ShareResult askSharing(FileHandle original, FileHandle duplicate) { return shareBlocks(original, duplicate, 0); }
int32_t tryBlocksInCommon(FileHandle, FileHandle, int64_t, BlocksInCommon& blocks) {
    blocks = BlocksInCommon();
    return 95;
}

// Every path is a file of its own, with times that no other file shares,
// but for a name of another file, which shows that file on an overlay.
int32_t tryOpenFileFacts(FileHandle file, OpenFileFacts& facts) {
    FilesGuard guard(filesLock);
    const OpenFile& open = openFileOf(file);
    const fake::File& stored = *open.file;
    const std::string& bytes =
        open.afterScan && stored.changesAfterScan ? stored.laterContent : stored.content;
    facts.identity = open.identity;
    facts.size = static_cast<int64_t>(bytes.size());
    facts.modified = FileStamp{static_cast<int64_t>(facts.identity.index), 0};
    facts.changed = FileStamp{static_cast<int64_t>(facts.identity.index), 0};
    facts.onOverlay = !stored.nameOf.empty();
    return 0;
}

// Until useThreads no thread starts: the core reads everything itself, as
// with one reader. The readers always share their files.
uint32_t processorCount() { return threadsStart ? 4 : 1; }

bool startThread(void (*body)(void*), void* argument, bool) {
    if (!threadsStart) return false;
    readersAlive.fetch_add(1);
    std::thread([body, argument] {
        body(argument);
        readersAlive.fetch_sub(1);
    }).detach();
    return true;
}

bool threadsMayOwnFiles() { return false; }

// The locks and semaphores are never freed: the reader pool keeps them from
// one run to the next, its threads never end, and a condition variable
// destroyed at the process's exit would wait for the readers asleep on it.
Lock* createLock() { return new Lock; }

void acquireLock(Lock* lock) { lock->mutex.lock(); }
void releaseLock(Lock* lock) { lock->mutex.unlock(); }

Semaphore* createSemaphore() { return new Semaphore; }

namespace {

// A reader the main thread wakes claims its tasks before the main thread
// goes on (within half a second, on a busy machine), so that the main
// thread waits for them rather than doing them itself.
void letTheWokenReaderClaim(Semaphore* semaphore) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(semaphore->mutex);
            if (semaphore->count == 0 && readersAtRest.load() == readersAlive.load()) return;
        }
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
}

}  // namespace

void signalSemaphore(Semaphore* semaphore) {
    {
        std::lock_guard<std::mutex> guard(semaphore->mutex);
        semaphore->count = semaphore->count + 1;
    }
    semaphore->signalled.notify_one();
    if (paced.load() && onMainThread()) letTheWokenReaderClaim(semaphore);
}

void waitSemaphore(Semaphore* semaphore) {
    const MainThreadWaiting waiting;
    const AtRest resting;
    std::unique_lock<std::mutex> guard(semaphore->mutex);
    semaphore->signalled.wait(guard, [semaphore] { return semaphore->count > 0; });
    semaphore->count = semaphore->count - 1;
}

bool waitSemaphoreFor(Semaphore* semaphore, uint32_t milliseconds) {
    if (paced.load() && onMainThread()) {
        skipNextWait = !skipNextWait;
        if (skipNextWait) return false;
    }
    const MainThreadWaiting waiting;
    std::unique_lock<std::mutex> guard(semaphore->mutex);
    if (!semaphore->signalled.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                       [semaphore] { return semaphore->count > 0; }))
        return false;
    semaphore->count = semaphore->count - 1;
    return true;
}

bool createOutputFile(const char* name, OutputHandle& file) {
    ResultFile& result = state.results[name];
    result.bytes.clear();
    result.exists = true;
    result.open = true;
    result.wholeDocument = false;
    state.outputHandles.push_back(name);
    file = static_cast<OutputHandle>(state.outputHandles.size());
    return true;
}

bool othersMayReplaceResultFiles() { return false; }

// A write that would pass the capacity fails whole, as on a full disk whose
// layer cuts the file back to its last complete line.
void writeOutputFile(OutputHandle file, std::string_view bytes) {
    ResultFile& result = state.results.at(state.outputHandles.at(static_cast<std::size_t>(file - 1)));
    if (result.bytes.size() + bytes.size() > result.capacity) failUnhandled(result.errorNumber);
    result.bytes.append(bytes);
}

ResultFile& resultOf(OutputHandle file) {
    return state.results.at(state.outputHandles.at(static_cast<std::size_t>(file - 1)));
}

void closeOutputFile(OutputHandle file) { resultOf(file).open = false; }

void markWholeDocument(OutputHandle file) { resultOf(file).wholeDocument = true; }

bool outputFileIdentity(OutputHandle, FileIdentity&) { return false; }

int64_t unixNanoseconds(int64_t writeTime) { return writeTime; }

int32_t discardOutputFile(OutputHandle file) {
    resultOf(file).open = false;
    return deleteFile(state.outputHandles.at(static_cast<std::size_t>(file - 1)).c_str());
}

int32_t deleteFile(const char* name) {
    auto found = state.results.find(name);
    if (found == state.results.end() || !found->second.exists) return 2;  // ENOENT
    found->second.bytes.clear();
    found->second.exists = false;
    return 0;
}

}  // namespace platform

// The act of a plan runs on real files only (tests/unit/act_test.cpp): here
// every call fails.
namespace platform {

bool executablePath(std::string&) { return false; }
int32_t readPlanFile(std::string_view, std::string&, PlanFileFacts&) { return 2; }
ActResult openDirectoryNoLinks(std::string_view, FileHandle&, NameFacts&) { return ActResult::Failed; }
ActResult lookAtName(FileHandle, const char*, NameFacts&) { return ActResult::Failed; }
ActResult openName(FileHandle, const char*, FileHandle&, NameFacts&) { return ActResult::Failed; }
ActResult removeName(FileHandle, const char*) { return ActResult::Failed; }
ActResult linkOpenFile(FileHandle, FileHandle, const char*) { return ActResult::Failed; }
ActResult renameOver(FileHandle, const char*, const char*) { return ActResult::Failed; }
ActResult exchangeNames(FileHandle, const char*, const char*) { return ActResult::Failed; }
void holdEndingSignals() {}
void releaseEndingSignals() {}
void randomBytes(uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i);
}
void consoleWriteBytes(std::string_view bytes) { consoleWrite(bytes); }
bool readAnswerLine(std::string& line) {
    line.clear();
    return false;
}

}  // namespace platform
