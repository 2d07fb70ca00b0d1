#include "points/gzip_text.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#ifdef RASTERSMITH_ZLIB
#include <zlib.h>
#endif

namespace qrs {

#ifdef RASTERSMITH_ZLIB

namespace {

constexpr size_t kInputChunk = size_t{1} << 20;
constexpr size_t kOutputChunk = size_t{1} << 20;
// How far behind the furthest text produced a read may start without the
// file being inflated again: the segments look ahead past their end (64 KiB
// as a rule, more in text without white space), and the next one begins
// there; a read further back inflates the file again from its start.
constexpr int64_t kKeptBehind = int64_t{4} << 20;

}  // namespace

bool GzipAvailable() { return true; }

struct GzipText::State {
  const InputFile& file;
  std::mutex mu;
  z_stream zs{};
  bool open = false;
  bool ended = false;          // the last member has ended
  int64_t in_offset = 0;       // compressed bytes taken from the file
  std::vector<unsigned char> in;
  std::vector<char> kept;      // text from kept_begin on
  int64_t kept_begin = 0;
  std::vector<char> chunk;

  explicit State(const InputFile& f) : file(f) {}
  ~State() {
    if (open) inflateEnd(&zs);
  }

  bool Restart(std::string* err) {
    if (open) inflateEnd(&zs);
    zs = z_stream{};
    open = false;
    // 16 + 15: a gzip header and trailer, the largest window.
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) {
      *err = "cannot start zlib";
      return false;
    }
    open = true;
    ended = false;
    in_offset = 0;
    in.resize(kInputChunk);  // made on the first read: most files are not compressed
    chunk.resize(kOutputChunk);
    kept.clear();
    kept_begin = 0;
    return true;
  }

  // Inflates the next piece of text onto `kept`, dropping what lies more
  // than kKeptBehind before `needed`.
  bool InflateMore(int64_t needed, std::string* err) {
    if (zs.avail_in == 0) {
      size_t got = 0;
      if (!file.ReadAt(in_offset, reinterpret_cast<char*>(in.data()), in.size(), &got, err)) return false;
      if (got == 0) {
        *err = "the compressed file ends before its data does (a truncated .gz file)";
        return false;
      }
      in_offset += static_cast<int64_t>(got);
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
    zs.avail_out = static_cast<uInt>(chunk.size());
    int rc = inflate(&zs, Z_NO_FLUSH);
    size_t made = chunk.size() - zs.avail_out;
    if (rc == Z_STREAM_END) {
      // Another member may follow, as in files joined with cat; zero bytes
      // after the last one are padding, as gzip takes them.
      unsigned char probe = 0;
      bool more = zs.avail_in > 0;
      if (more) {
        probe = *zs.next_in;
      } else {
        size_t got = 0;
        if (!file.ReadAt(in_offset, reinterpret_cast<char*>(&probe), 1, &got, err)) return false;
        more = got == 1;
      }
      if (more && probe == 0) more = false;
      if (more) {
        if (inflateReset(&zs) != Z_OK) {
          *err = "cannot start zlib";
          return false;
        }
      } else {
        ended = true;
      }
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      *err = std::string("not a gzip file, or a damaged one (") + (zs.msg != nullptr ? zs.msg : "zlib error") + ")";
      return false;
    } else if (rc == Z_BUF_ERROR && made == 0 && zs.avail_in > 0) {
      *err = "zlib makes no progress in the compressed file";
      return false;
    }
    int64_t drop = std::min<int64_t>(needed - kKeptBehind - kept_begin, static_cast<int64_t>(kept.size()));
    if (drop > static_cast<int64_t>(kept.size() / 2) && drop > 0) {
      kept.erase(kept.begin(), kept.begin() + drop);
      kept_begin += drop;
    }
    kept.insert(kept.end(), chunk.data(), chunk.data() + made);
    return true;
  }
};

GzipText::GzipText(const InputFile& file) : state_(new State(file)) {}
GzipText::~GzipText() = default;

bool GzipText::ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.mu);
  *got = 0;
  if (!s.open || offset < s.kept_begin) {
    if (!s.Restart(err)) return false;
  }
  while (*got < n) {
    int64_t want = offset + static_cast<int64_t>(*got);
    int64_t kept_end = s.kept_begin + static_cast<int64_t>(s.kept.size());
    if (want < kept_end) {
      size_t k = static_cast<size_t>(std::min<int64_t>(kept_end - want, static_cast<int64_t>(n - *got)));
      std::memcpy(buf + *got, s.kept.data() + (want - s.kept_begin), k);
      *got += k;
      continue;
    }
    if (s.ended) return true;
    if (!s.InflateMore(want, err)) return false;
  }
  return true;
}

#else  // no zlib in this build

bool GzipAvailable() { return false; }

struct GzipText::State {};

GzipText::GzipText(const InputFile&) {}
GzipText::~GzipText() = default;

bool GzipText::ReadAt(int64_t, char*, size_t, size_t* got, std::string* err) const {
  *got = 0;
  *err = "this build reads no compressed files (built without zlib)";
  return false;
}

#endif

}  // namespace qrs
