#include "points/segment_cut.h"

#include <algorithm>
#include <cstring>

namespace qrs {

namespace {

// Read beyond a segment's nominal end at first, and at least as much again
// each time no cut is found in what was read.
constexpr size_t kLookAhead = size_t{64} << 10;

// Where one segment's data may begin or end: white space, or the Ctrl-Z
// that ends the data. A number never spans such a byte. In a file of one
// record a line, only a line end: a record never spans it.
bool IsCut(char c, bool lines) { return (lines ? c == '\n' : IsSpace(c)) || c == kCtrlZ; }

}  // namespace

void Segment::Skip(int64_t k, bool is_last) {
  index = k;
  base = k * kSegmentBytes;
  begin = end = 0;
  status = Status::kOk;
  last = is_last;
  loaded = false;
}

void Segment::Load(const TextSource& f, int64_t k, bool by_lines) {
  loaded = true;
  lines = by_lines;
  index = k;
  base = k * kSegmentBytes;
  status = Status::kOk;
  last = false;
  size_t have = 0;
  bool eof = false;
  // A mapped file is taken where it lies, as much of it at a time as a read
  // would give, so that both find the same cuts.
  int64_t mapped_size = 0;
  const char* map = f.Mapped(&mapped_size);
  const size_t mapped_rest = base < mapped_size ? static_cast<size_t>(mapped_size - base) : 0;
  mapped = map != nullptr;
  data = mapped ? map + std::min(base, mapped_size) : bytes.get();
  auto read_more = [&](size_t n) {
    size_t got = 0;
    if (mapped) {
      got = std::min(n, mapped_rest - have);
    } else {
      if (have + n > capacity) {
        std::unique_ptr<char[]> grown(new char[have + n]);
        if (have > 0) std::memcpy(grown.get(), bytes.get(), have);
        bytes = std::move(grown);
        capacity = have + n;
        data = bytes.get();
      }
      if (!f.ReadAt(base + static_cast<int64_t>(have), bytes.get() + have, n, &got, &why)) {
        status = Status::kReadError;
        return false;
      }
    }
    have += got;
    eof = got < n;
    return true;
  };
  // Finds the first cut at or after `from`, reading on while there is none.
  auto find_cut = [&](size_t from, size_t* at) {
    for (;;) {
      size_t i = std::min(from, have);
      while (i < have && !IsCut(data[i], lines)) ++i;
      if (i < have || eof) {
        *at = i;
        return true;
      }
      if (have > static_cast<size_t>(kSegmentBytes) + kMaxWordBytes) {
        status = Status::kNoWhiteSpace;
        return false;
      }
      if (!read_more(std::max(kLookAhead, have / 2))) return false;
    }
  };
  if (!read_more(static_cast<size_t>(kSegmentBytes) + kLookAhead)) return;
  begin = 0;
  if (k > 0 && !find_cut(0, &begin)) return;
  if (!find_cut(std::max(begin, static_cast<size_t>(kSegmentBytes)), &end)) return;
  const void* z = std::memchr(data + begin, kCtrlZ, end - begin);
  if (z != nullptr) {
    end = static_cast<size_t>(static_cast<const char*>(z) - data);
    last = true;
  } else if (end == have) {
    last = true;  // the end of the file
  }
}

FileSegment Segment::Describe(int64_t numbers, uint64_t checksum) const {
  return {base + static_cast<int64_t>(begin), base + static_cast<int64_t>(end), numbers, checksum};
}

}  // namespace qrs
