// The checksum of the scan: the bytes taken as unsigned values, summed in
// 32 bits. byteSum uses the processor's vector instructions where the build
// has them; byteSumPortable is the form every build can use.
#pragma once

#include <cstdint>

int32_t byteSum(const uint8_t* bytes, int32_t count);
int32_t byteSumPortable(const uint8_t* bytes, int32_t count);
