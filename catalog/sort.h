// The two sort passes that put the catalogue into catalogue order: checksum,
// size, dateTime (the packed value unsigned, so oldest first up to 2107),
// then path byte by byte.
#pragma once

#include <cstdint>

#include "catalog/file_table.h"

// True exactly when a must stand after b in catalogue order.
bool comesAfter(const FileEntry& a, const FileEntry& b);

// Orders the table by checksum alone; it never fails, whatever the number of
// entries of one checksum.
void sortByChecksum();
// Orders the table fully; cheap after sortByChecksum, since entries then
// move only within their group of one checksum.
void sortByFullKey();
