// What the comparison and the delete scripts check a file against, as the
// scan saw it: the identity of the file it opened (its device and inode),
// the physical path of the directory it was listed in (every symbolic
// link resolved, as "cd -P DIR && pwd -P" shows it), and the identity of
// that directory as the scan opened it. The comparison reads,
// and a script deletes, a file only while it is still that very file, so a
// directory replaced by a link since the scan never leads either out of the
// tree. Beside it the file's full write time, which orders files of one
// packed time (two-second steps) by which was truly written first.
//
// Identity and time cost the record nothing: the inode lives in the last
// eight bytes of the path's storage, the device, as its place in a small
// table of the devices met, in the two before them, and the write time in
// the eight before those, which a path of up to 237 bytes leaves free; the
// few longer paths keep all three in a table of their own. The physical
// path of a directory is that of its argument followed by the names walked
// below it (the walk follows no link), so only the arguments' are kept.
// The identities of the directories walked are kept under a hash of their
// path, 24 bytes a directory.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/file_table.h"
#include "platform/platform.h"
#include "text/text.h"

// Forgets the inodes of long paths and the arguments walked.
void resetCataloguedIdentities();

// The scan, once the entry's path is set: the identity of its file and its
// full write time (platform::FileInfo::writeTime).
void setCataloguedIdentity(FileEntry& entry, const platform::FileIdentity& identity, int64_t writeTime = 0);
// Only an entry the scan made carries one. false when it is not known (one
// of two long paths that the table cannot tell apart). The main thread's:
// the first look after the scan sorts the table of long paths.
bool cataloguedIdentity(const FileEntry& entry, platform::FileIdentity& identity);
bool cataloguedInode(const FileEntry& entry, uint64_t& inode);
// The full write time; 0 where it is not known. Read by the sort, so cheap
// for every path of up to 237 bytes.
int64_t cataloguedWriteTime(const FileEntry& entry);

// The scan: a directory argument as walked (its path with its separator),
// and its physical path; physical empty: not known.
void addWalkedArgument(const Text& path, const std::string& physical);
// A path in the catalogue's form with every long form (text/long_forms.h)
// expanded; on the Windows form only, a UTF-8 path is its own bytes.
// expanded holds the bytes where they are not path's own.
std::string_view wholePath(std::string_view path, std::string& expanded);
// The physical path of the directory in which the catalogued file at path
// was listed, without a trailing separator unless it is the root; false
// when it is not known.
bool cataloguedDirectory(const Text& path, std::string& physical);

// The scan, as it walks a directory (its path with its separator): the
// identity of the directory it opened.
void addWalkedDirectory(const Text& path, const platform::FileIdentity& identity);
// The identity of the directory in which the catalogued file at path was
// listed; false when it is not known (two paths of one hash with different
// identities: neither is known). The main thread's, as cataloguedIdentity.
bool cataloguedDirectoryIdentity(const Text& path, platform::FileIdentity& identity);
