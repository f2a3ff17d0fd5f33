// The runs of neighbours: the finder walks the sorted table once; the
// comparison takes the runs in order, and the read-ahead looks at those
// after it.
#include "compare/run_finder.h"

#include "catalog/run_options.h"

bool entriesMatch(const FileEntry& a, const FileEntry& b) {
    if (a.checksum != b.checksum) return false;
    const int64_t aSize = a.size.get(), bSize = b.size.get();
    if (aSize == bSize) return true;
    // An empty file would be the start of every file, and a group with it
    // would have DEL_DUP.BAT delete the only copy of the other's bytes.
    return runOptions().mixedLengths && aSize != 0 && bSize != 0;
}

bool nextCandidateRun(int32_t from, int32_t& first, int32_t& last) {
    for (int32_t i = from; i < fileCount - 1; ++i) {
        if (!entriesMatch(entryAt(i), entryAt(i + 1))) continue;
        first = i;
        while (i + 1 < fileCount && entriesMatch(entryAt(i), entryAt(i + 1))) ++i;
        last = i;
        return true;
    }
    return false;
}
