// The lines of the result files, composed without writing anything: the
// report line of a group member, the statistics, and the batch lines of a
// member's commands.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/file_table.h"
#include "text/text.h"

// furtherName: a further name of the member before it (a hard link), shown
// with "=" where a longer member shows "+".
Text reportLine(const FileEntry& entry, int64_t originalSize, bool furtherName = false);

// The statistics block at the end of REPORT.TXT (and of the console), one
// Text per line, an empty one for an empty line.
struct Totals {
    int32_t fileCount;
    int64_t totalBytes;
    int32_t duplicateCount;
    int64_t duplicateBytes;
};
std::vector<Text> statisticsLines(const Totals& totals);

// The path with every "%" doubled, so the command interpreter reads it as a
// literal percent sign; cut at 255. Applied to the CP850 form of a path, the
// form that is written.
Text batchPath(const Text& path);

enum class BatchCommand { Hide, Unprotect, Delete, Remark };

// before-text, the path P (CP850), a quote and the text behind.
Text batchLine(BatchCommand command, const Text& oemPath);

// The batch form of a member: P, and whether its commands can be written
// safely. A member is written as a remark only when its batch line would pass
// 255 characters, or its path holds a double quote, a control character or a
// character CP850 lacks: any of these can make a command name another file.
struct BatchMember {
    Text oemPath;      // batchPath of the CP850 path, control characters as "_";
                       // cut only where the member is a remark
    bool needsUnprotect;  // hidden or system: the delete needs " -s -h" first
    bool safe;
};
BatchMember batchMember(const FileEntry& entry);
