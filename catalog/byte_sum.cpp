// The byte sums of the checksum, one pass over at most prefixLength bytes.
#include "catalog/byte_sum.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Eight bytes at a time: the even and the odd bytes of a word are added into
// four 16-bit lanes, which hold 128 words (at most 128 x 510) before they are
// folded into the sum.
int32_t byteSumPortable(const uint8_t* bytes, int32_t count) {
    constexpr uint64_t evenBytes = 0x00FF00FF00FF00FFull;
    constexpr int32_t wordsPerFold = 128;
    uint32_t sum = 0;
    int32_t i = 0;
    while (count - i >= 8) {
        int32_t words = std::min(wordsPerFold, (count - i) / 8);
        uint64_t lanes = 0;
        for (int32_t w = 0; w < words; ++w) {
            uint64_t word;
            std::memcpy(&word, bytes + i + 8 * w, sizeof word);
            lanes += (word & evenBytes) + ((word >> 8) & evenBytes);
        }
        sum += static_cast<uint32_t>((lanes & 0xFFFF) + ((lanes >> 16) & 0xFFFF) +
                                     ((lanes >> 32) & 0xFFFF) + (lanes >> 48));
        i += 8 * words;
    }
    for (; i < count; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum);
}

#if defined(__SSE2__)
// Sixteen bytes at a time: the sum of absolute differences against zero adds
// eight bytes into each 64-bit half of the accumulator in one instruction.
int32_t byteSum(const uint8_t* bytes, int32_t count) {
    __m128i zero = _mm_setzero_si128();
    __m128i acc = _mm_setzero_si128();
    int32_t i = 0;
    for (; count - i >= 16; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
    }
    uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(acc)) +
                   static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
    for (; i < count; ++i) sum += bytes[i];
    return static_cast<int32_t>(sum);
}
#else
int32_t byteSum(const uint8_t* bytes, int32_t count) { return byteSumPortable(bytes, count); }
#endif
