// Packing and unpacking of the MS-DOS time and attribute forms.
#include "catalog/dos_forms.h"

int32_t packDosTime(const platform::LocalTime& t) {
    if (!t.known || t.year < 1980 || t.year > 2107) return dosTimeOutOfRange;
    // The year needs seven bits, the month four and the day five: 2024-03-15 gives 44 << 9 | 3 <<
    // 5 | 15 = 0x586F.
    uint32_t date = static_cast<uint32_t>((t.year - 1980) << 9 | t.month << 5 | t.day);
    // Halving drops an odd second, so 13:45:31 packs to 0x6DAF and unpacks as 13:45:30.
    uint32_t time = static_cast<uint32_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
    return static_cast<int32_t>(date << 16 | time);
}

DosTime unpackDosTime(int32_t dateTime) {
    // From 2044 on the packed value is negative; shifted as unsigned, the year gets no copies of
    // the sign bit.
    uint32_t v = static_cast<uint32_t>(dateTime);
    return DosTime{static_cast<int32_t>(1980 + (v >> 25)), static_cast<int32_t>((v >> 21) & 0x0F),
                   static_cast<int32_t>((v >> 16) & 0x1F), static_cast<int32_t>((v >> 11) & 0x1F),
                   static_cast<int32_t>((v >> 5) & 0x3F), static_cast<int32_t>((v & 0x1F) * 2)};
}

uint8_t packDosAttributes(const platform::FileAttributes& a) {
    uint8_t bits = 0;
    if (a.readOnly) bits |= attributeReadOnly;
    if (a.hidden) bits |= attributeHidden;
    if (a.system) bits |= attributeSystem;
    if (a.archive) bits |= attributeArchive;
    return bits;
}
