/*
 * Checks that point text compressed with gzip reads the same as the plain text. Generated text is
 * compressed in memory, written to a temporary drive and read back, either directly through
 * GzipText or by both passes through RunPasses, with the uncompressed text or the plain file's
 * results as the reference. Damaged input has to stop the survey with a fitting message. All of
 * this needs zlib; a build without it only checks that gzip support is reported as unavailable.
 */
#include "points/gzip_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#ifdef RASTERSMITH_ZLIB
#include <zlib.h>
#endif

#include "support/awkward_text.h"
#include "support/pass_runner.h"
#include "support/temp_drive.h"

namespace qrs {
namespace {

#ifdef RASTERSMITH_ZLIB

// `text` as one gzip member.
std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
  // format.
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound gives the most the output can take, so one deflate call with Z_FINISH reaches the
  // end of the stream; the string is cut to total_out afterwards. The sizes pass through uInt, so
  // a text has to fit in that type.
  std::string out(deflateBound(&zs, static_cast<uLong>(text.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

class GzipFiles : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a drive.
  void SetUp() override { ASSERT_TRUE(drive_.ok()); }
  test_support::TempDrive drive_{"test-gzip", "g"};
};

// Reads at offsets as the segments make them (forward, a little back) and
// far back, in pieces of every size, must give the text itself.
TEST_F(GzipFiles, ReadsGiveTheTextAtAnyOffset) {
  // The text has to be longer than 5000000 bytes, where it is cut into two members. The cut
  // ignores line ends, and a read can run across it.
  std::string text = test_support::AwkwardText(600000, 3);  // about 17 MB
  // Two members, as files joined with cat are.
  std::string name = drive_.Write("t.xyz.gz", Gzip(text.substr(0, 5000000)) + Gzip(text.substr(5000000)));
  InputFile f;
  std::string err;
  ASSERT_TRUE(f.Open(NativePath(name), &err)) << err;
  GzipText gz(f);
  EXPECT_FALSE(gz.Positional());
  std::mt19937_64 rng(9);
  int64_t at = 0;
  std::vector<char> buf(3 << 20);
  for (int k = 0; k < 300; ++k) {
    int64_t step = static_cast<int64_t>(rng() % (1 << 20));
    // Of the six outcomes, one steps back by less than 64 KiB, one jumps anywhere and the other
    // four move forward by less than 1 MiB. The offset carries over between reads and does not
    // advance by what was read, so successive reads can overlap.
    switch (rng() % 6) {
      case 0: at -= static_cast<int64_t>(rng() % (64 << 10)); break;  // a segment's look-ahead
      case 1: at = static_cast<int64_t>(rng() % text.size()); break;  // anywhere, far back too
      default: at += step;
    }
    // Offsets may go up to 10 bytes past the end, where a read has to succeed with no bytes.
    at = std::max<int64_t>(0, std::min<int64_t>(at, static_cast<int64_t>(text.size()) + 10));
    size_t n = static_cast<size_t>(rng() % buf.size());
    size_t got = 0;
    ASSERT_TRUE(gz.ReadAt(at, buf.data(), n, &got, &err)) << err;
    // A read is short only at the end of the text: 3 bytes before it, a request for 100 has to
    // give 3.
    size_t want = at >= static_cast<int64_t>(text.size()) ? 0 : std::min(n, text.size() - static_cast<size_t>(at));
    ASSERT_EQ(got, want) << "at " << at << " n " << n;
    // Without this check, substr would throw for an offset beyond the end of the text.
    if (got > 0) {
      ASSERT_EQ(std::string(buf.data(), got), text.substr(static_cast<size_t>(at), got)) << "at " << at;
    }
  }
}

// Both passes through zlib give what they give on the plain file, whatever
// the threads.
TEST_F(GzipFiles, PassesGiveThePlainFilesResults) {
  std::string text = test_support::AwkwardText(400000, 11);
  std::string plain = drive_.Write("p.xyz", text);
  std::string packed = drive_.Write("p.xyz.gz", Gzip(text));
  test_support::PassOptions o;
  o.fill = -1;
  test_support::PassRun want = test_support::RunPasses(plain, o);
  // The plain run has to succeed first, since otherwise two failed runs could compare as equal.
  ASSERT_TRUE(want.placed) << want.err;
  o.gzip = true;
  for (int threads : {1, 4}) {
    o.threads = threads;
    test_support::PassRun got = test_support::RunPasses(packed, o);
    ASSERT_TRUE(got.placed) << got.err;
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.survey.records, want.survey.records);
    EXPECT_TRUE(got.cells == want.cells);
    EXPECT_EQ(got.place.not_placed, want.place.not_placed);
  }
}

// Zero bytes after the last member are padding, as gzip takes them.
TEST_F(GzipFiles, ZerosAfterTheLastMemberArePadding) {
  std::string text = test_support::AwkwardText(20000, 8);
  std::string plain = drive_.Write("pad.xyz", text);
  std::string packed = drive_.Write("pad.xyz.gz", Gzip(text) + std::string(512, '\0'));
  test_support::PassOptions o;
  test_support::PassRun want = test_support::RunPasses(plain, o);
  o.gzip = true;
  test_support::PassRun got = test_support::RunPasses(packed, o);
  ASSERT_TRUE(got.placed) << got.err;
  EXPECT_TRUE(got.cells == want.cells);
}

TEST_F(GzipFiles, DamagedFilesAreErrors) {
  std::string packed = Gzip(test_support::AwkwardText(20000, 5));
  struct Case {
    std::string bytes;
    const char* message;
  };
  // The last case overwrites bytes 40 to 239 with as many others, so the length and the 10-byte
  // gzip header stay intact and the damage lies in the compressed data. The packed text has to be
  // longer than 240 bytes for this.
  const Case cases[] = {
      {packed.substr(0, packed.size() / 2), "a truncated .gz file"},
      {"500000 4100000 12.5\n", "not a gzip file, or a damaged one"},
      {packed.substr(0, 40) + std::string(200, 'x') + packed.substr(240), "not a gzip file, or a damaged one"},
  };
  for (const Case& c : cases) {
    std::string name = drive_.Write("bad.xyz.gz", c.bytes);
    test_support::PassOptions o;
    o.gzip = true;
    test_support::PassRun run = test_support::RunPasses(name, o);
    EXPECT_FALSE(run.surveyed);
    // The message is searched for within the error, which may hold other text around it.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

#else

TEST(GzipFiles, RefusedWithoutZlib) {
  EXPECT_FALSE(GzipAvailable());
}

#endif

}  // namespace
}  // namespace qrs
