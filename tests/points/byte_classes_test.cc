#include "points/byte_classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace qrs {
namespace {

// The classes byte by byte, as the scanner's own tests of a byte say.
ByteClasses ClassifyOneByOne(const char* p) {
  ByteClasses c;
  for (int i = 0; i < 64; ++i) {
    const char b = p[i];
    const uint64_t bit = uint64_t{1} << i;
    if (b == ' ' || b == '\n' || b == '\t' || b == '\v' || b == '\f') c.space |= bit;
    if (b == '\r') c.ret |= bit;
    if ((b >= '0' && b <= '9') || b == '.' || b == '-') c.plain |= bit;
    if (b == '.') c.point |= bit;
    if (b == '-') c.minus |= bit;
  }
  return c;
}

void ExpectSame(const ByteClasses& got, const ByteClasses& want, const std::string& what);

// Every classification this build has, on this CPU, against `want`.
void ExpectEveryPath(const char* p, const ByteClasses& want, const std::string& what) {
  ExpectSame(ClassifyBytesPortable(p), want, what + " (portable)");
  ExpectSame(ClassifyBytes(p), want, what);
#ifdef QRS_BYTE_CLASSES_AVX2
  if (CpuHasAvx2()) ExpectSame(ClassifyBytesAvx2(p), want, what + " (AVX2)");
#endif
}

void ExpectSame(const ByteClasses& got, const ByteClasses& want, const std::string& what) {
  EXPECT_EQ(got.space, want.space) << what;
  EXPECT_EQ(got.ret, want.ret) << what;
  EXPECT_EQ(got.plain, want.plain) << what;
  EXPECT_EQ(got.point, want.point) << what;
  EXPECT_EQ(got.minus, want.minus) << what;
}

// Every byte value at every place of a block, next to neighbours that would
// carry or borrow into it if a word step leaked, and blocks of random text.
TEST(ByteClasses, EveryPathGivesTheBitsOfEachByte) {
  std::string block(64, '\xff');
  for (int v = 0; v < 256; ++v) {
    for (int at = 0; at < 64; ++at) {
      for (char around : {'\xff', '\0', '0', '\x7f', '\x80'}) {
        block.assign(64, around);
        block[static_cast<size_t>(at)] = static_cast<char>(v);
        const ByteClasses want = ClassifyOneByOne(block.data());
        const std::string what = "byte " + std::to_string(v) + " at " + std::to_string(at);
        ExpectEveryPath(block.data(), want, what);
        if (testing::Test::HasFailure()) return;
      }
    }
  }
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789.- \n\t\r\v\f+eE,x\x1a\x80\xff";
  for (int iter = 0; iter < 20000; ++iter) {
    for (char& b : block)
      b = rng() % 4 == 0 ? static_cast<char>(rng()) : alphabet[rng() % alphabet.size()];
    const ByteClasses want = ClassifyOneByOne(block.data());
    ExpectEveryPath(block.data(), want, "random block " + std::to_string(iter));
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace qrs
