// The MS-DOS forms in which the catalogue keeps a file's last-write time and
// attributes: packed once here from what the platform reports, and unpacked
// here for the report line.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr uint8_t attributeReadOnly = 0x01;
constexpr uint8_t attributeHidden = 0x02;
constexpr uint8_t attributeSystem = 0x04;
constexpr uint8_t attributeArchive = 0x20;

// 1980-01-01 00:00:00: the packed time of every time the form cannot hold.
constexpr int32_t dosTimeOutOfRange = 0x00210000;

// The date in the high 16 bits (years since 1980, month, day), the time in
// the low 16 (hour, minute, seconds / 2). A time before 1980 or after 2107,
// or one the system could not convert, gets dosTimeOutOfRange every time,
// rather than whatever the packing would wrap to.
int32_t packDosTime(const platform::LocalTime& time);

struct DosTime {
    int32_t year, month, day, hour, minute, second;
};
DosTime unpackDosTime(int32_t dateTime);

uint8_t packDosAttributes(const platform::FileAttributes& attributes);
