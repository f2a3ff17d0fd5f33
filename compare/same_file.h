// Two names of one file. The scan catalogues every identity once, but a file
// can still be met under two names it cannot tell apart: an overlay mount
// shows the files of its lower directory under a device of its own, and a
// file mounted over another name shows one identity with one link. Such
// names agree byte for byte, yet the file is no duplicate of itself: a batch
// file that deleted one name would delete the only copy, and a group that
// listed both would count one file twice.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"
#include "platform/platform.h"

// Whether two open files that agree byte for byte are one file under two
// names: one identity; or one inode number, size, last write and change time
// where a file system can show one file under two devices: one of them is an
// overlay, or the times are kept to the nanosecond (a change time no program
// can set, which no copy shares). Elsewhere two devices are two files: two
// fresh file systems with one-second times give two real copies one inode
// number and the same times.
bool sameFile(const platform::OpenFileFacts& a, const platform::OpenFileFacts& b);

// The members of the group of one turn. The turn of an original compares it
// with every later file, and a file that is a name of the original is no
// member; nameOfMember makes the same test against every member taken so
// far. Names of one file have one size and one time, so they stand together
// in catalogue order, and only the members of the size and time at hand are
// kept.
void beginGroup();
// A file identical to the turn's original and no name of it: true when it is
// a name of a member taken already (it is then no member); otherwise it is
// kept as a member.
bool nameOfMember(const FileEntry& entry, const platform::OpenFileFacts& facts);
