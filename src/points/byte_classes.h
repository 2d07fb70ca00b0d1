// The classes of 64 bytes of text at once, as bit masks (bit i for byte i),
// for the number scanner to find where numbers start and end without
// walking the bytes one by one. Three classifications give the same bits:
// eight bytes in a word (any CPU), SSE2 (every x86-64 CPU, the baseline
// there), and AVX2 (x86-64 CPUs that have it, chosen as the program runs).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define QRS_BYTE_CLASSES_SSE2 1
#endif

// GCC and Clang on x86-64 also build an AVX2 classification, for the
// scanning loops compiled a second time for CPUs that have AVX2 (chosen as
// the program runs, CpuHasAvx2). Not for Windows: there the stack is only
// 16-byte aligned, which GCC's spills of AVX registers may not respect,
// and clang-cl does not link the run-time CPU check by default.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
#include <immintrin.h>
#define QRS_BYTE_CLASSES_AVX2 1
// The instruction sets of that second compilation.
#define QRS_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
#endif

namespace qrs {

struct ByteClasses {
  uint64_t space = 0;  // ' ', '\n', '\t', '\v', '\f'
  uint64_t ret = 0;    // '\r'
  uint64_t plain = 0;  // a decimal digit, '.' or '-'
  uint64_t point = 0;  // '.'
  uint64_t minus = 0;  // '-'
};

// Eight text bytes as one word, the first byte lowest.
inline uint64_t LoadText8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((w >> (8 * i)) & 0xFF) << (8 * (7 - i));
    w = r;
  }
  return w;
}

namespace byte_classes_detail {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = 0x8080808080808080u;

// The high bit of each byte of w that equals c; no carry crosses a byte.
inline uint64_t BytesEqual(uint64_t w, unsigned char c) {
  uint64_t x = w ^ (kOnes * c);
  return ~(((x & ~kHigh) + ~kHigh) | x) & kHigh;
}

// The high bit of each byte of w in [lo, lo + n) (lo + n <= 0x80).
inline uint64_t BytesInRange(uint64_t w, unsigned char lo, unsigned char n) {
  uint64_t low7 = w & ~kHigh;
  uint64_t at_least_lo = ((low7 | kHigh) - kOnes * lo) & kHigh;                // low7 >= lo
  uint64_t at_least_end = (low7 + kOnes * static_cast<unsigned char>(0x80 - lo - n)) & kHigh;  // low7 >= lo + n
  return at_least_lo & ~at_least_end & ~w;
}

// The high bits of the eight bytes, as the eight low bits, byte 0 first.
inline uint64_t HighBits(uint64_t h) { return ((h >> 7) * 0x0102040810204080u) >> 56; }

}  // namespace byte_classes_detail

// The portable classification, eight bytes a word.
inline ByteClasses ClassifyBytesPortable(const char* p) {
  using namespace byte_classes_detail;
  ByteClasses c;
  for (int k = 0; k < 8; ++k) {
    uint64_t w = LoadText8(p + 8 * k);
    uint64_t space = BytesEqual(w, ' ') | BytesInRange(w, '\t', 4);
    uint64_t point = BytesEqual(w, '.'), minus = BytesEqual(w, '-');
    c.space |= HighBits(space) << (8 * k);
    c.ret |= HighBits(BytesEqual(w, '\r')) << (8 * k);
    c.plain |= HighBits(BytesInRange(w, '0', 10) | point | minus) << (8 * k);
    c.point |= HighBits(point) << (8 * k);
    c.minus |= HighBits(minus) << (8 * k);
  }
  return c;
}

#ifdef QRS_BYTE_CLASSES_SSE2
// The same with SSE2, sixteen bytes a step.
inline ByteClasses ClassifyBytesSse2(const char* p) {
  ByteClasses c;
  const __m128i tab = _mm_set1_epi8('\t'), three = _mm_set1_epi8(3), zero = _mm_set1_epi8('0'),
                nine = _mm_set1_epi8(9), blank = _mm_set1_epi8(' '), ret = _mm_set1_epi8('\r'),
                point = _mm_set1_epi8('.'), minus = _mm_set1_epi8('-');
  for (int k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i t = _mm_sub_epi8(v, tab);  // '\t' to '\f' as 0 to 3
    __m128i d = _mm_sub_epi8(v, zero);
    __m128i space = _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(_mm_min_epu8(t, three), t));
    __m128i is_point = _mm_cmpeq_epi8(v, point), is_minus = _mm_cmpeq_epi8(v, minus);
    __m128i plain = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(d, nine), d), _mm_or_si128(is_point, is_minus));
    const int shift = 16 * k;
    auto bits = [shift](__m128i m) {
      return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m))) << shift;
    };
    c.space |= bits(space);
    c.ret |= bits(_mm_cmpeq_epi8(v, ret));
    c.plain |= bits(plain);
    c.point |= bits(is_point);
    c.minus |= bits(is_minus);
  }
  return c;
}
#endif

#ifdef QRS_BYTE_CLASSES_AVX2
// The same with AVX2, thirty-two bytes a step; only for a CPU that has it.
__attribute__((target(QRS_AVX2_TARGET))) inline ByteClasses ClassifyBytesAvx2(const char* p) {
  ByteClasses c;
  const __m256i tab = _mm256_set1_epi8('\t'), three = _mm256_set1_epi8(3), zero = _mm256_set1_epi8('0'),
                nine = _mm256_set1_epi8(9), blank = _mm256_set1_epi8(' '), ret = _mm256_set1_epi8('\r'),
                point = _mm256_set1_epi8('.'), minus = _mm256_set1_epi8('-');
  for (int k = 0; k < 2; ++k) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    __m256i t = _mm256_sub_epi8(v, tab);  // '\t' to '\f' as 0 to 3
    __m256i d = _mm256_sub_epi8(v, zero);
    __m256i space =
        _mm256_or_si256(_mm256_cmpeq_epi8(v, blank), _mm256_cmpeq_epi8(_mm256_min_epu8(t, three), t));
    __m256i is_point = _mm256_cmpeq_epi8(v, point), is_minus = _mm256_cmpeq_epi8(v, minus);
    __m256i plain =
        _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(d, nine), d), _mm256_or_si256(is_point, is_minus));
    const int shift = 32 * k;
    auto bits = [shift](__m256i m) __attribute__((target(QRS_AVX2_TARGET))) {
      return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m))) << shift;
    };
    c.space |= bits(space);
    c.ret |= bits(_mm256_cmpeq_epi8(v, ret));
    c.plain |= bits(plain);
    c.point |= bits(is_point);
    c.minus |= bits(is_minus);
  }
  return c;
}

// Whether this CPU (and its system) runs the AVX2 compilation.
inline bool CpuHasAvx2() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}
#endif

// The classes of the 64 bytes from p.
inline ByteClasses ClassifyBytes(const char* p) {
#ifdef QRS_BYTE_CLASSES_SSE2
  return ClassifyBytesSse2(p);
#else
  return ClassifyBytesPortable(p);
#endif
}

// The classifications a scanning loop is compiled with: the one every CPU
// of the build's kind has, and AVX2.
struct BaselineBytes {
  static ByteClasses Classify(const char* p) { return ClassifyBytes(p); }
};
#ifdef QRS_BYTE_CLASSES_AVX2
struct Avx2Bytes {
  __attribute__((target(QRS_AVX2_TARGET))) static ByteClasses Classify(const char* p) { return ClassifyBytesAvx2(p); }
};
#endif

}  // namespace qrs
