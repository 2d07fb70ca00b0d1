/*
 * Builds small LAS 1.4 files as byte strings in memory and checks what the header reader takes
 * from them. One builder lays out the header and zeroed records, another an extended record to
 * append, and the failure cases overwrite single fields of the result, so their offsets depend on
 * that layout.
 */
#include "points/las_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "points/memory_text.h"

namespace qrs {
namespace {

// Writes the low `bytes` bytes of v, least significant first, as LAS stores numbers. The string
// must already reach past them, as nothing here grows it.
void Put(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int k = 0; k < bytes; ++k) b[at + static_cast<size_t>(k)] = static_cast<char>(v >> (8 * k));
}
void PutDouble(std::string& b, size_t at, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  Put(b, at, u, 8);
}

// A LAS 1.4 file of `count` records of point format 6 (zeros), no VLR,
// the EVLRs `evlrs` after the records.
std::string Las14(int64_t count, const std::string& evlrs = "", int evlr_count = 0) {
  std::string b(375, '\0');
  std::memcpy(b.data(), "LASF", 4);
  b[24] = 1;
  b[25] = 4;
  Put(b, 94, 375, 2);
  Put(b, 96, 375, 4);
  b[104] = 6;
  Put(b, 105, 30, 2);
  for (int a = 0; a < 3; ++a) PutDouble(b, 131 + 8 * static_cast<size_t>(a), 0.01);
  Put(b, 235, evlr_count > 0 ? 375 + static_cast<uint64_t>(count) * 30 : 0, 8);
  Put(b, 243, static_cast<uint64_t>(evlr_count), 4);
  // The older 32-bit count at byte 107 stays zero, so the count can only come from this field.
  Put(b, 247, static_cast<uint64_t>(count), 8);
  b += std::string(static_cast<size_t>(count) * 30, '\0');
  return b + evlrs;
}

// The 60-byte header holds the user name at 2, the id at 18 and the data length at 20; the name
// must fit in the 16 bytes before the id.
std::string Evlr(const std::string& user, int id, const std::string& data) {
  std::string e(60, '\0');
  std::memcpy(e.data() + 2, user.data(), user.size());
  Put(e, 18, static_cast<uint64_t>(id), 2);
  Put(e, 20, data.size(), 8);
  return e + data;
}

TEST(LasHeader, SixtyFourBitCountAndTheWktOfAnEvlr) {
  const std::string wkt = "GEOGCS[\"x\",DATUM[\"y\"]]";
  // The two zero bytes ending the data must not appear in the coordinate system read back.
  MemoryText f(Las14(3, Evlr("LASF_Projection", 2112, wkt + std::string("\0\0", 2)), 1));
  LasHeader h;
  std::string err;
  ASSERT_TRUE(ReadLasHeader(f, "f.las", &h, &err)) << err;
  EXPECT_EQ(h.count, 3);
  EXPECT_EQ(h.crs, wkt);
  EXPECT_EQ(h.crs_from, "its WKT record");
  EXPECT_TRUE(h.notes.empty());
}

TEST(LasHeader, BadEvlrsFailWithTheirByte) {
  const std::string wkt = Evlr("LASF_Projection", 2112, "GEOGCS[\"x\"]");
  struct Case {
    std::string file;
    const char* message;
  };
  std::string inside = Las14(2, wkt, 1);
  Put(inside, 235, 375 + 30, 8);  // the EVLR said to lie within the records
  std::string huge = Las14(2, wkt, 1);
  Put(huge, 375 + 60 + 20, uint64_t{1} << 62, 8);
  std::string widest = Las14(2, wkt, 1);  // a length no signed 64-bit number holds
  Put(widest, 375 + 60 + 20, ~uint64_t{0}, 8);
  // Two records end at 375 + 2 * 30 = 435, where EVLR 1 starts. It takes 60 + 11 bytes, so a
  // second would start at 506. A start set to 405 falls inside the records, and the message then
  // points at the header field, byte 235.
  const Case cases[] = {
      {Las14(2, wkt.substr(0, 40), 1), "f.las: byte 435: cannot read EVLR 1 of 1: the file ends before it"},
      {Las14(2, wkt, 2), "f.las: byte 506: cannot read EVLR 2 of 2: the file ends before it"},
      {inside, "f.las: byte 235: EVLR 1 at byte 405 lies within the point data"},
      {huge, "f.las: byte 435: EVLR 1 claims"},
      {widest, "f.las: byte 435: EVLR 1 claims 18446744073709551615 bytes of coordinate system"},
  };
  for (const Case& c : cases) {
    MemoryText f(c.file);
    LasHeader h;
    std::string err;
    EXPECT_FALSE(ReadLasHeader(f, "f.las", &h, &err));
    // Only the start of the message is compared.
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
  }
}

TEST(LasHeader, IsLasFileByItsFirstBytes) {
  EXPECT_TRUE(IsLasFile(MemoryText("LASF")));
  EXPECT_FALSE(IsLasFile(MemoryText("LAS")));
  EXPECT_FALSE(IsLasFile(MemoryText("lasf1 2 3")));
  EXPECT_FALSE(IsLasFile(MemoryText("1 2 3\n")));
}

}  // namespace
}  // namespace qrs
