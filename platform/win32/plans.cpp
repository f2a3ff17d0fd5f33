// Windows layer, the act of a plan: Windows has no plans (its delete files
// are the .BAT files, which the command interpreter runs), so `--apply`
// never reaches these; each call fails, and the console writes its bytes.
#include "platform/platform.h"

namespace platform {

bool executablePath(std::string&) { return false; }

int32_t readPlanFile(std::string_view, std::string&, PlanFileFacts&) { return 50; }  // ERROR_NOT_SUPPORTED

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
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 131u + 7u);
}

void consoleWriteBytes(std::string_view bytes) { consoleWrite(bytes); }

bool readAnswerLine(std::string& line) {
    line.clear();
    return false;
}

}  // namespace platform
