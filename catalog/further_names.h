// Further names of catalogued files: a hard link met after its file was
// catalogued (a backup made with "cp -al" holds every file twice) is no
// file of its own, yet deleting one name of a duplicate frees nothing while
// another remains. Each further name is kept beside its file's entry: the
// report lists it after the member, and the delete files delete every name
// of a duplicate. A further name takes the room of an entry and counts
// against the table's limit like one.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"

// Forgets every further name.
void resetFurtherNames();

// The scan: name (its path, its catalogued inode, its attributes) is a
// further name of the file of owner, an entry of the table. Ends the run
// with "Fehler! Zu viele Dateien!" where the table has no room left.
void addFurtherName(const FileEntry& owner, const FileEntry& name);

int32_t furtherNameCount();

// The further names of the file of owner, in the order the scan met them:
// count of them, the first at first. Each is read with furtherName.
int32_t furtherNamesOf(const FileEntry& owner, int32_t& first);
// The further name at index (from furtherNamesOf) as an entry of its own:
// the owner's size, time, checksum and marks, its own path and attributes.
FileEntry furtherName(const FileEntry& owner, int32_t index);
