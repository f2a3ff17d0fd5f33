// The checksum field of an entry, borrowed while its run is compared. Every
// file of a run shares one checksum, so the run keeps it once and lends the
// field of each of its files a value of the comparison's, which needs no
// memory beside the catalogue; at the run's end every field gets the
// checksum back. Each borrowed use has its name here, so that no code reads
// a field as a checksum while it holds something else.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"

// The plan of the run being compared (compare/run_plan.h): a file's key (a
// hash of its samples, then of its content), and once the run is sorted
// into classes, the next file of its class.
inline uint32_t planKeyOf(const FileEntry& entry) { return static_cast<uint32_t>(entry.checksum); }
inline void setPlanKey(FileEntry& entry, uint32_t key) { entry.checksum = static_cast<int32_t>(key); }
inline int32_t classLinkOf(const FileEntry& entry) { return entry.checksum; }
inline void setClassLink(FileEntry& entry, int32_t next) { entry.checksum = next; }

// A run compared with /l (compare/prefix_candidates.cpp): the member a
// matched file was found to start with, by its place in the run.
inline int32_t matchedOriginalOf(const FileEntry& entry) { return entry.checksum; }
inline void setMatchedOriginal(FileEntry& entry, int32_t original) { entry.checksum = original; }

// The run's checksum back in the field.
inline void returnChecksum(FileEntry& entry, int32_t checksum) { entry.checksum = checksum; }
