// The directories the user names with /o:<Verzeichnis> (on Linux also
// --keep=<Verzeichnis>): every file under one of them is protected. It is
// its group's original where it can be, and no result file ever hides,
// deletes or links it. A file with several names is protected when any of
// them lies under such a directory. Whether a name lies there is decided by
// the physical path of its directory (every link resolved), so a tree
// reached through a link or through another argument is protected all the
// same. On Windows the physical path is the directory's final path
// (junctions, links, short names and letter case resolved), compared
// without regard to letter case; where a physical path is not known (a
// system or network drive that does not tell), by the path as walked.
#pragma once

#include <string>

#include "catalog/file_table.h"

// Not an MS-DOS attribute: the file is protected. Set in the entry's
// attributes by markProtectedFiles, after the scan.
constexpr uint8_t attributeProtected = 0x40;

// Forgets the protected directories.
void resetProtection();

// The option pass: whether the expanded path names a directory that
// exists (a link to one followed; no read right needed), as /o: requires.
bool protectableDirectory(const std::string& path);
// The scan of a /o: directory, before it is walked: path expanded.
void protectDirectory(const std::string& path);
bool anyDirectoryProtected();

// After the scan and chooseFirstNames, before the sort: marks each entry
// whose file has a name under a protected directory.
void markProtectedFiles();

inline bool isProtected(const FileEntry& entry) { return (entry.attributes & attributeProtected) != 0; }
