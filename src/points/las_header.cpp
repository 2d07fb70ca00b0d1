/*
 * Reads the header of a LAS file, checks it against the file's real extent, and finds the
 * coordinate system and units its records name. ReadLasHeader goes through the fields in an order
 * where each check makes the next one possible: version before header size, format before record
 * length, record length before the extent of the points. It then walks the VLRs and, for LAS 1.4,
 * the EVLRs, where TakeRecord only collects the WKT text and GeoTIFF keys; they are interpreted at
 * the end. A broken layout fails with a message in *err and may leave *h partly filled, while an
 * unusable coordinate system only adds a note.
 */
#include "points/las_header.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "base/text_format.h"

namespace qrs {

namespace {

// Little-endian fields.
uint64_t Unsigned(const unsigned char* p, int bytes) {
  uint64_t v = 0;
  // Starts from the last byte, the most significant, so the result does not depend on the
  // machine's byte order: 34 12 gives 0x1234.
  for (int k = bytes; k-- > 0;) v = (v << 8) | p[k];
  return v;
}
double Double(const unsigned char* p) {
  uint64_t u = Unsigned(p, 8);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}

// Indexed by point format. These are the least record lengths; a file may have longer records with
// extra bytes at their end.
constexpr int kFormatBytes[11] = {20, 28, 26, 34, 57, 63, 30, 36, 38, 59, 67};
constexpr size_t kVlrHeader = 54;
// Six bytes more than a VLR's header, as the data length takes eight bytes instead of two.
constexpr size_t kEvlrHeader = 60;
constexpr uint16_t kWktRecord = 2112;
constexpr uint16_t kGeoKeyDirectory = 34735;

std::string At(const std::string& name, int64_t offset) { return name + ": byte " + FormatD(offset) + ": "; }

// Reads exactly n bytes at `offset`; false when the file ends first (*got
// is what there was) or the read fails.
bool ReadExactly(const TextSource& f, int64_t offset, void* buf, size_t n, size_t* got, std::string* why) {
  *got = 0;
  // Callers tell two failures apart by this string: still empty after a false return, the file
  // ended; otherwise it holds the read error.
  why->clear();
  return f.ReadAt(offset, static_cast<char*>(buf), n, got, why) && *got == n;
}

std::string UserId(const unsigned char* p) {
  std::string s(reinterpret_cast<const char*>(p), 16);
  // A name that fills all 16 bytes has no NUL; find then gives npos and substr keeps the whole
  // field.
  return s.substr(0, s.find('\0'));
}

// A text that looks like OGC WKT: a keyword, brackets that balance, and
// nothing after the last one but NULs and white space.
bool LooksLikeWkt(const std::string& w) {
  size_t k = 0;
  while (k < w.size() && (std::isalpha(static_cast<unsigned char>(w[k])) || w[k] == '_')) ++k;
  if (k == 0 || k >= w.size() || w[k] != '[') return false;
  // The scan starts on the first bracket and stops at the one that closes it: in "A[B[1]]" the
  // depth runs 1, 2, 1, 0. A text cut short never gets back to 0.
  int depth = 0;
  for (; k < w.size(); ++k) {
    if (w[k] == '[') ++depth;
    if (w[k] == ']' && --depth == 0) break;
  }
  if (depth != 0) return false;
  for (++k; k < w.size(); ++k)
    if (w[k] != '\0' && !std::isspace(static_cast<unsigned char>(w[k]))) return false;
  return true;
}

std::string Lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for the negative values that bytes
  // above 127 may have as char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The keys of a GeoKeyDirectory record (shorts), as LasHeader::crs and
// foot_unit; false when they are no directory.
bool ReadGeoKeys(const std::string& data, LasHeader* h) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  // An odd last byte is left out of the count.
  const size_t shorts = data.size() / 2;
  if (shorts < 4 || Unsigned(p, 2) != 1) return false;
  const size_t keys = Unsigned(p + 6, 2);
  // The directory has four shorts of its own and four for each key, so 3 keys need 16 shorts. This
  // keeps the loop below within the data, whatever count the record claims.
  if (4 + 4 * keys > shorts) return false;
  int projected = 0, geographic = 0, vertical = 0, linear = 0, vertical_unit = 0;
  for (size_t k = 0; k < keys; ++k) {
    const unsigned char* e = p + 8 + 8 * k;
    const int id = static_cast<int>(Unsigned(e, 2));
    const int location = static_cast<int>(Unsigned(e + 2, 2));
    const int value = static_cast<int>(Unsigned(e + 6, 2));
    // With a location other than 0, the last field is a position in another record and would be
    // mistaken for a code or unit.
    if (location != 0) continue;  // not a short of its own
    if (id == 3072) projected = value;
    if (id == 2048) geographic = value;
    if (id == 4096) vertical = value;
    if (id == 3076) linear = value;
    if (id == 4099) vertical_unit = value;
  }
  // Refuses 0, which is also what an absent key leaves, and 32767, GeoTIFF's mark for a
  // user-defined system.
  auto code = [](int v) { return v > 0 && v < 32767; };
  // The projected system goes first, since a directory may name the geographic system it is based
  // on as well.
  const int horizontal = code(projected) ? projected : geographic;
  if (!code(horizontal)) return false;
  h->crs = "EPSG:" + FormatD(horizontal);
  // Horizontal 25832 with vertical 7837 gives "EPSG:25832+EPSG:7837".
  if (code(vertical)) h->crs += "+EPSG:" + FormatD(vertical);
  if (linear == 9002) h->foot_unit = "international foot";
  if (linear == 9003) h->foot_unit = "US survey foot";
  if (vertical_unit == 9002) h->vertical_unit = "ft";
  if (vertical_unit == 9003) h->vertical_unit = "US survey foot";
  return true;
}

// One variable length record (`kind` "VLR" or "EVLR", number k from 1) at
// `at`, its data read.
void TakeRecord(const std::string& name, const char* kind, int64_t k, int64_t at, const std::string& user, int id,
                const std::string& data, LasHeader* h, std::string* wkt, std::string* keys) {
  // The last WKT record decides: it replaces an earlier text, and an invalid one leaves none. The
  // GeoTIFF keys can then still serve.
  if (user == "LASF_Projection" && id == kWktRecord) {
    *wkt = data;
    if (!LooksLikeWkt(data)) {
      h->notes.push_back(At(name, at) + kind + " " + FormatD(k) +
                         " (LASF_Projection 2112) holds no valid WKT; its coordinate system is ignored");
      wkt->clear();
    }
  }
  // Kept as raw bytes; ReadGeoKeys judges them only when there is no WKT to use.
  if (user == "LASF_Projection" && id == kGeoKeyDirectory) *keys = data;
}

}  // namespace

int LasFormatBytes(int format) { return format >= 0 && format <= 10 ? kFormatBytes[format] : 0; }

bool IsLasFile(const TextSource& f) {
  char magic[4];
  size_t got = 0;
  std::string why;
  // A file too short or unreadable counts as not LAS, and the reason is dropped.
  return ReadExactly(f, 0, magic, 4, &got, &why) && std::memcmp(magic, kLasMagic, 4) == 0;
}

// The magic is not tested here; that is left to IsLasFile.
bool ReadLasHeader(const TextSource& f, const std::string& name, LasHeader* h, std::string* err) {
  *h = LasHeader{};
  // Room for the LAS 1.4 header, the longest one read. Older files may end sooner, so a short read
  // is no error yet, and the bytes not read stay zero.
  unsigned char b[375] = {};
  size_t got = 0;
  std::string why;
  if (!f.ReadAt(0, reinterpret_cast<char*>(b), sizeof b, &got, &why)) {
    *err = name + ": cannot read the LAS header: " + why;
    return false;
  }
  // The least length of any version, enough to read the version and the fields all versions share.
  if (got < 227) {
    *err = At(name, static_cast<int64_t>(got)) + "the LAS header is cut short (" + FormatD(static_cast<int64_t>(got)) +
           " of its 227 bytes)";
    return false;
  }
  h->version_major = b[24];
  h->version_minor = b[25];
  h->header_size = static_cast<int>(Unsigned(b + 94, 2));
  const int minor = h->version_major == 1 ? h->version_minor : 0;
  // The version sets how much header there must be. Any major version but 1 counts as minor 0 here
  // and is refused just below.
  const int needed = minor >= 4 ? 375 : (minor == 3 ? 235 : 227);
  if (h->version_major != 1 || h->version_minor > 4) {
    *err = At(name, 24) + "LAS version " + FormatD(h->version_major) + "." + FormatD(h->version_minor) +
           " is not one this program reads (1.0 to 1.4)";
    return false;
  }
  if (h->header_size < needed) {
    *err = At(name, 94) + "a header size of " + FormatD(h->header_size) + " bytes is shorter than LAS 1." +
           FormatD(minor) + "'s " + FormatD(needed);
    return false;
  }
  // Checked again now that the version is known: a 1.4 file of 300 bytes passes the first test and
  // fails this one.
  if (static_cast<int>(got) < needed) {
    *err = At(name, static_cast<int64_t>(got)) + "the LAS header is cut short (" + FormatD(static_cast<int64_t>(got)) +
           " of its " + FormatD(needed) + " bytes)";
    return false;
  }
  const int format_byte = b[104];
  // LAZ marks its points in the top bits of the format byte. This comes before the range check, or
  // compressed format 3, stored as 131, would be reported as an unknown format.
  if ((format_byte & 0xC0) != 0) {
    *err = name + ": a LAZ file (its points are compressed, point format byte " + FormatD(format_byte) +
           " at byte 104): decompress it to LAS first, for example with `laszip` or `pdal translate`";
    return false;
  }
  h->format = format_byte;
  if (h->format > 10) {
    *err = At(name, 104) + "unknown point format " + FormatD(h->format) + " (LAS has formats 0 to 10)";
    return false;
  }
  h->record_length = static_cast<int>(Unsigned(b + 105, 2));
  // The format is known to be 0 to 10 by now, so the index is within the table.
  if (h->record_length < kFormatBytes[h->format]) {
    *err = At(name, 105) + "a point record length of " + FormatD(h->record_length) +
           " bytes is shorter than the " + FormatD(kFormatBytes[h->format]) + " bytes of point format " +
           FormatD(h->format);
    return false;
  }
  h->point_offset = static_cast<int64_t>(Unsigned(b + 96, 4));
  h->count = static_cast<int64_t>(Unsigned(b + 107, 4));
  if (minor >= 4) {
    const uint64_t count64 = Unsigned(b + 247, 8);
    // Tested while still unsigned, since a count above INT64_MAX would turn negative in the cast.
    if (count64 > static_cast<uint64_t>(INT64_MAX / 4)) {
      *err = At(name, 247) + "a point count beyond any file";
      return false;
    }
    // The 64-bit count takes precedence; a zero there leaves the older 32-bit count standing.
    if (count64 != 0) h->count = static_cast<int64_t>(count64);
  }
  static const char* const kAxis[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a) {
    // Three doubles in a row for each: scales at bytes 131, 139 and 147, offsets at 155, 163 and
    // 171.
    h->scale[a] = Double(b + 131 + 8 * a);
    h->offset[a] = Double(b + 155 + 8 * a);
    // LasAxis requires a finite scale other than zero, and a finite offset.
    if (!std::isfinite(h->scale[a]) || h->scale[a] == 0.0) {
      *err = At(name, 131 + 8 * a) + "the " + kAxis[a] + " scale factor " + FormatLf(h->scale[a]) +
             " is not a finite number other than zero";
      return false;
    }
    if (!std::isfinite(h->offset[a])) {
      *err = At(name, 155 + 8 * a) + "the " + kAxis[a] + " offset is not a finite number";
      return false;
    }
  }
  if (h->point_offset < h->header_size) {
    *err = At(name, 96) + "the point data begins at byte " + FormatD(h->point_offset) + ", inside the " +
           FormatD(h->header_size) + "-byte header";
    return false;
  }
  // Divides instead of multiplying, so the test itself cannot overflow. The record length is at
  // least 20 here, and once this passes, data_end below is at most INT64_MAX / 4.
  if (h->count > (INT64_MAX / 4 - h->point_offset) / h->record_length) {
    *err = At(name, minor >= 4 ? 247 : 107) + "a point count of " + FormatD(h->count) + " records of " +
           FormatD(h->record_length) + " bytes is beyond any file";
    return false;
  }
  // The point data lies wholly in the file.
  char probe = 0;
  const int64_t data_end = h->point_offset + h->count * h->record_length;
  // Reading one byte at each end of the point data stands in for asking the file's size. A file
  // without points skips both probes.
  if (h->count > 0 && !ReadExactly(f, h->point_offset, &probe, 1, &got, &why)) {
    *err = At(name, 96) + (why.empty() ? "the point data begins at byte " + FormatD(h->point_offset) +
                                             ", beyond the end of the file"
                                       : "cannot read the point data: " + why);
    return false;
  }
  // 10 records of 20 bytes from byte 227 end at 427, so byte 426 must be there.
  if (h->count > 0 && !ReadExactly(f, data_end - 1, &probe, 1, &got, &why)) {
    *err = At(name, h->point_offset) + (why.empty() ? "the file ends before its " + FormatD(h->count) + " records of " +
                                                          FormatD(h->record_length) + " bytes (byte " +
                                                          FormatD(data_end) + ")"
                                                    : "cannot read the point data: " + why);
    return false;
  }

  std::string wkt, keys;
  // The VLRs, between the header and the point data.
  const int64_t vlrs = static_cast<int64_t>(Unsigned(b + 100, 4));
  // Starts from the size the header states, not the version's least, so extra header bytes are
  // stepped over.
  int64_t at = h->header_size;
  for (int64_t k = 1; k <= vlrs; ++k) {
    unsigned char v[kVlrHeader];
    // Also bounds the loop: each VLR takes at least 54 bytes before the point data, so a wildly
    // large count soon ends here.
    if (at + static_cast<int64_t>(kVlrHeader) > h->point_offset) {
      *err = At(name, at) + "VLR " + FormatD(k) + " of " + FormatD(vlrs) + " runs past the start of the point data (byte " +
             FormatD(h->point_offset) + ")";
      return false;
    }
    if (!ReadExactly(f, at, v, kVlrHeader, &got, &why)) {
      *err = At(name, at) + "cannot read VLR " + FormatD(k) + (why.empty() ? ": the file ends" : ": " + why);
      return false;
    }
    const int64_t length = static_cast<int64_t>(Unsigned(v + 20, 2));
    const int64_t data_at = at + static_cast<int64_t>(kVlrHeader);
    if (data_at + length > h->point_offset) {
      *err = At(name, at) + "VLR " + FormatD(k) + " of " + FormatD(vlrs) + " (" + FormatD(length) +
             " bytes) runs past the start of the point data (byte " + FormatD(h->point_offset) + ")";
      return false;
    }
    const std::string user = UserId(v + 2);
    const int id = static_cast<int>(Unsigned(v + 18, 2));
    // Other records are stepped over by their length without reading their data.
    if (user == "LASF_Projection" && (id == kWktRecord || id == kGeoKeyDirectory)) {
      std::string data(static_cast<size_t>(length), '\0');
      if (length > 0 && !ReadExactly(f, data_at, data.data(), data.size(), &got, &why)) {
        *err = At(name, data_at) + "cannot read VLR " + FormatD(k) + (why.empty() ? ": the file ends" : ": " + why);
        return false;
      }
      TakeRecord(name, "VLR", k, at, user, id, data, h, &wkt, &keys);
    }
    at = data_at + length;
  }
  // The EVLRs of LAS 1.4, after the point data.
  if (minor >= 4) {
    const int64_t evlrs = static_cast<int64_t>(Unsigned(b + 243, 4));
    const uint64_t first = Unsigned(b + 235, 8);
    // Capped so that the cast cannot give a negative offset; a capped start still goes through the
    // checks below.
    at = first > static_cast<uint64_t>(INT64_MAX / 4) ? INT64_MAX / 4 : static_cast<int64_t>(first);
    for (int64_t k = 1; k <= evlrs; ++k) {
      unsigned char v[kEvlrHeader];
      // EVLRs belong after the last point. Without points there is nothing to overlap and the test
      // does not apply.
      if (at < data_end && h->count > 0) {
        *err = At(name, 235) + "EVLR " + FormatD(k) + " at byte " + FormatD(at) + " lies within the point data";
        return false;
      }
      if (!ReadExactly(f, at, v, kEvlrHeader, &got, &why)) {
        *err = At(name, at) + "cannot read EVLR " + FormatD(k) + " of " + FormatD(evlrs) +
               (why.empty() ? ": the file ends before it" : ": " + why);
        return false;
      }
      const uint64_t length = Unsigned(v + 20, 8);
      const int64_t data_at = at + static_cast<int64_t>(kEvlrHeader);
      const std::string user = UserId(v + 2);
      const int id = static_cast<int>(Unsigned(v + 18, 2));
      if (user == "LASF_Projection" && (id == kWktRecord || id == kGeoKeyDirectory)) {
        // At most 16 MiB, checked before the string is allocated, as an eight-byte length could
        // ask for any amount of memory. A VLR needs no such limit: its two-byte length stops at
        // 65535.
        if (length > (uint64_t{1} << 24)) {
          *err = At(name, at) + "EVLR " + FormatD(k) + " claims " + std::to_string(length) +
                 " bytes of coordinate system";
          return false;
        }
        std::string data(static_cast<size_t>(length), '\0');
        if (length > 0 && !ReadExactly(f, data_at, data.data(), data.size(), &got, &why)) {
          *err = At(name, data_at) + "cannot read EVLR " + FormatD(k) + (why.empty() ? ": the file ends" : ": " + why);
          return false;
        }
        TakeRecord(name, "EVLR", k, at, user, id, data, h, &wkt, &keys);
      }
      // Needed for the records stepped over unread; it must come before the cast, and keeps the
      // sum below within an int64_t.
      if (length > static_cast<uint64_t>(INT64_MAX / 4)) {
        *err = At(name, at) + "EVLR " + FormatD(k) + " claims more bytes than any file holds";
        return false;
      }
      at = data_at + static_cast<int64_t>(length);
    }
  }

  // WKT takes precedence, and the keys are then not looked at. A file with neither gets no note.
  if (!wkt.empty()) {
    // The length 5 is given because the set begins with a NUL, where a plain literal would end at
    // once. LooksLikeWkt has ensured a closing bracket, so there is a character to stop at.
    h->crs = wkt.substr(0, wkt.find_last_not_of(std::string("\0 \t\r\n", 5)) + 1);
    h->crs_from = "its WKT record";
    // Only for the searches; h->crs keeps the case of the file.
    const std::string low = Lower(h->crs);
    // The vertical CRS of a compound one, and the horizontal before it.
    size_t vertical = low.find("vert_cs[");
    // The first spelling is that of WKT 1, this one that of WKT 2.
    if (vertical == std::string::npos) vertical = low.find("vertcrs[");
    // Split so that heights in feet do not mark a metric plane as feet. With no vertical part the
    // position is npos, and the whole text counts as horizontal.
    const std::string horizontal = low.substr(0, vertical);
    if (horizontal.find("foot") != std::string::npos || horizontal.find("feet") != std::string::npos)
      h->foot_unit = horizontal.find("us survey") != std::string::npos ? "US survey foot" : "foot";
    if (vertical != std::string::npos) {
      const std::string v = low.substr(vertical);
      if (v.find("foot") != std::string::npos || v.find("feet") != std::string::npos)
        h->vertical_unit = v.find("us survey") != std::string::npos ? "US survey foot" : "ft";
    }
  } else if (!keys.empty()) {
    if (ReadGeoKeys(keys, h))
      h->crs_from = "its GeoTIFF keys";
    else
      h->notes.push_back(name + ": its GeoTIFF key record names no EPSG coordinate system; it is ignored");
  }
  return true;
}

}  // namespace qrs
