// What the delete scripts check a file against when they run, as the scan
// saw it: the inode number of the file it opened, and the physical path of
// the directory it was listed in (every symbolic link resolved, as
// "cd -P DIR && pwd -P" shows it). A script deletes a file only while it is
// still that very file, so a directory replaced by a link since the run
// never leads it out of the tree.
//
// The inode costs the record nothing: it lives in the last eight bytes of the
// path's storage, which a path of up to 247 bytes leaves free; the few longer
// paths keep it in a table of their own. The physical path of a directory is
// that of its argument followed by the names walked below it (the walk
// follows no link), so only the arguments' are kept.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/file_table.h"
#include "text/text.h"

// Forgets the inodes of long paths and the arguments walked.
void resetCataloguedIdentities();

// The scan, once the entry's path is set: the inode of its file.
void setCataloguedInode(FileEntry& entry, uint64_t inode);
// Only an entry the scan made carries one. false when it is not known (one
// of two long paths that the table cannot tell apart).
bool cataloguedInode(const FileEntry& entry, uint64_t& inode);

// The scan: a directory argument as walked (its path with its separator),
// and its physical path; physical empty: not known.
void addWalkedArgument(const Text& path, const std::string& physical);
// The physical path of the directory in which the catalogued file at path
// was listed, without a trailing separator unless it is the root; false
// when it is not known.
bool cataloguedDirectory(const Text& path, std::string& physical);
