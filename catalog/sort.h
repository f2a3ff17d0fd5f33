// The two sort passes that put the catalogue into catalogue order: checksum,
// size, dateTime (the packed value unsigned, so oldest first up to 2107),
// the full write time (catalog/catalogued_identity.h), then path byte by
// byte.
#pragma once

#include <cstdint>
#include <vector>

#include "catalog/file_table.h"

// True exactly when a must stand after b in catalogue order.
bool comesAfter(const FileEntry& a, const FileEntry& b);

// An entry of the first pass: its checksum and where it stands in the table.
struct SortKey {
    int32_t checksum;
    int32_t position;  // where the entry stands in the table before the sort
};

// The first pass: the table's keys ordered by checksum alone (ties by
// position); it never fails, whatever the number of entries of one checksum.
// The table itself is not moved yet.
std::vector<SortKey> sortByChecksum();
// The second pass, over the keys of the first: orders each group of one
// checksum by the full key, then moves every record once into catalogue
// order.
void sortByFullKey(std::vector<SortKey> keys);
