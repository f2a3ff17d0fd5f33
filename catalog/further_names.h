// Further names of catalogued files: a hard link met after its file was
// catalogued (a backup made with "cp -al" holds every file twice) is no
// file of its own, yet deleting one name of a duplicate frees nothing while
// another remains. Each further name is kept beside its file's entry: the
// report lists it after the member, and the delete files delete every name
// of a duplicate. A further name takes the room of an entry and counts
// against the table's limit like one.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/file_table.h"

// Forgets every further name.
void resetFurtherNames();

// The scan: name (its path, its catalogued identity, its attributes) is a
// further name of the file of the entry at owner in the table. Ends the run
// with "Fehler! Zu viele Dateien!" where the table has no room left.
void addFurtherName(int32_t owner, const FileEntry& name);
// The same for an owner that is no entry of the table (the tests' result
// files): it keeps the name it has.
void addFurtherName(const FileEntry& owner, const FileEntry& name);

// Once the scan is done, before the sort: each file's entry takes the name
// of all its names that sorts first by the path key (its attributes with
// it), whichever the walk met first, so that the catalogue order, the
// original and every line do not depend on the order of the arguments or
// of a directory's listing.
void chooseFirstNames();

int32_t furtherNameCount();

// The comparison: the entry at name is a further name of the file of the
// entry at owner, shown by a file system that shows another's files (an
// overlay, a FUSE mirror) under an identity of its own. The table does not
// move while the comparison runs.
void addShownName(int32_t owner, int32_t name);
bool anyShownName();
// Appends the names addShownName gave owner's file, each an entry like
// furtherName's.
void appendShownNames(const FileEntry& owner, std::vector<FileEntry>& names);

// The further names of the file of owner, in path order: count of them,
// the first at first. Each is read with furtherName.
int32_t furtherNamesOf(const FileEntry& owner, int32_t& first);
// The further name at index (from furtherNamesOf) as an entry of its own:
// the owner's size, time, checksum and marks, its own path and attributes.
FileEntry furtherName(const FileEntry& owner, int32_t index);
