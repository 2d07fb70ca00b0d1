/*
 * Checks the C-style array allocators: zero-filled contents, null for counts below one, and no
 * block left behind when an allocation fails part way. The failure tests swap in an allocator pair
 * that shares two global counters, so both counters are set before each attempt and the pair is
 * taken out at the end of the test.
 */
#include "arrayutil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace {

TEST(ArrayUtil, MatrixIsZeroFilledWithSeparateRows) {
  // The row length comes first, then the number of rows: this is m[0..1][0..2]. The matching free
  // takes the number of rows.
  int32_t** m = imatrice(3, 2);
  ASSERT_NE(m, nullptr);
  for (int l = 0; l < 2; ++l)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m[l][c], 0);
  m[1][2] = 77;
  for (int c = 0; c < 3; ++c) EXPECT_EQ(m[0][c], 0);
  EXPECT_EQ(m[1][2], 77);
  frimatrice(m, 2);

  double* v = dvecteur(4);
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 0.0);
  frdvecteur(v);
}

TEST(ArrayUtil, EveryElementTypeAllocates) {
  float** f = fmatrice(2, 2);
  unsigned char** uc = ucmatrice(2, 2);
  unsigned short** us = usmatrice(2, 2);
  short** s = smatrice(2, 2);
  double** d = dmatrice(2, 2);
  long double** ld = ldmatrice(2, 2);
  ASSERT_TRUE(f && uc && us && s && d && ld);
  EXPECT_EQ(f[1][1], 0.0f);
  EXPECT_EQ(uc[1][1], 0);
  EXPECT_EQ(us[1][1], 0);
  EXPECT_EQ(s[1][1], 0);
  EXPECT_EQ(d[1][1], 0.0);
  EXPECT_EQ(ld[1][1], 0.0L);
  frfmatrice(f, 2);
  frucmatrice(uc, 2);
  frusmatrice(us, 2);
  frsmatrice(s, 2);
  frdmatrice(d, 2);
  frldmatrice(ld, 2);
  float* fv = fvecteur(3);
  unsigned char* ucv = ucvecteur(3);
  unsigned short* usv = usvecteur(3);
  short* sv = svecteur(3);
  int32_t* iv = ivecteur(3);
  ASSERT_TRUE(fv && ucv && usv && sv && iv);
  EXPECT_EQ(fv[2], 0.0f);
  EXPECT_EQ(ucv[2] + usv[2] + sv[2] + iv[2], 0);
  frfvecteur(fv);
  frucvecteur(ucv);
  frusvecteur(usv);
  frsvecteur(sv);
  frivecteur(iv);
}

TEST(ArrayUtil, ZeroAndNegativeCountsGiveNothing) {
  EXPECT_EQ(imatrice(0, 5), nullptr);
  EXPECT_EQ(imatrice(5, 0), nullptr);
  EXPECT_EQ(imatrice(-1, 5), nullptr);
  EXPECT_EQ(imatrice(5, -1), nullptr);
  EXPECT_EQ(dvecteur(0), nullptr);
  EXPECT_EQ(dvecteur(-4), nullptr);
  // The negation of this count does not fit in 32 bits, so it must be refused by its sign.
  EXPECT_EQ(ivecteur(std::numeric_limits<int32_t>::min()), nullptr);
}

// An allocator that fails from a given call on and counts what is live.
int g_calls_before_failure = 0;
int g_live_blocks = 0;

void* FailingCalloc(size_t n, size_t size) {
  // With a start value of 2 the first two calls succeed and the third fails. The counter then goes
  // on below zero, so later calls fail too.
  if (g_calls_before_failure-- <= 0) return nullptr;
  void* p = std::calloc(n, size);
  if (p != nullptr) ++g_live_blocks;
  return p;
}

void CountingFree(void* p) {
  if (p != nullptr) --g_live_blocks;
  std::free(p);
}

TEST(ArrayUtil, MatrixFailingPartWayReleasesItsRows) {
  SetArrayUtilAllocator(FailingCalloc, CountingFree);
  // Five rows need six allocations, one for the row handles and one for each row. At 0 the handles
  // fail; at 3 the handles and two rows exist and must be released.
  for (int fail_at = 0; fail_at < 6; ++fail_at) {
    g_calls_before_failure = fail_at;
    g_live_blocks = 0;
    EXPECT_EQ(dmatrice(4, 5), nullptr) << "failing at allocation " << fail_at;
    EXPECT_EQ(g_live_blocks, 0) << "failing at allocation " << fail_at;
  }
  g_calls_before_failure = 6;  // the handles and all five rows succeed
  g_live_blocks = 0;
  double** m = dmatrice(4, 5);
  EXPECT_NE(m, nullptr);
  EXPECT_EQ(g_live_blocks, 6);
  frdmatrice(m, 5);
  EXPECT_EQ(g_live_blocks, 0);
  SetArrayUtilAllocator(nullptr, nullptr);
}

// The rows of a one-block matrix follow one another in one zero-filled
// piece; either allocation failing gives nothing and leaves nothing.
TEST(ArrayUtil, BlockMatrixIsOnePieceAndFailsCleanly) {
  SetArrayUtilAllocator(FailingCalloc, CountingFree);
  for (int fail_at = 0; fail_at < 2; ++fail_at) {
    g_calls_before_failure = fail_at;
    g_live_blocks = 0;
    EXPECT_EQ(ibmatrice(3, 4), nullptr) << "failing at allocation " << fail_at;
    EXPECT_EQ(g_live_blocks, 0) << "failing at allocation " << fail_at;
  }
  g_calls_before_failure = 2;
  g_live_blocks = 0;
  int32_t** m = ibmatrice(3, 4);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(g_live_blocks, 2);
  for (int l = 0; l < 4; ++l) {
    // Row 2, for example, starts at element 6 of the block.
    EXPECT_EQ(m[l], m[0] + 3 * l);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m[l][c], 0);
  }
  // No row count is needed, as there are just two blocks to free: the handles and the cells.
  fribmatrice(m);
  EXPECT_EQ(g_live_blocks, 0);
  SetArrayUtilAllocator(nullptr, nullptr);
  EXPECT_EQ(ibmatrice(0, 4), nullptr);
  EXPECT_EQ(ibmatrice(4, -1), nullptr);
}

// The bytes of one such row do not fit in 32 bits, so the size must be worked out in a wider type.
TEST(ArrayUtil, MatrixTooLargeForMemoryGivesNothing) {
  // Rows of 2^31 - 1 extended values are larger than this machine's memory.
  EXPECT_EQ(ldmatrice(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()),
            nullptr);
}

}  // namespace
