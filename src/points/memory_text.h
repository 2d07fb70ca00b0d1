// Point text held in memory, read as a point file is: by ReadAt, or where
// it lies as a mapped file is. For the tests and the fuzz targets, which
// convert text without writing it to a file.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/text_source.h"

namespace qrs {

class MemoryText : public TextSource {
 public:
  // `mapped`: the passes take the text where it lies (Mapped), as they
  // take a mapped file; otherwise they read it by ReadAt.
  explicit MemoryText(std::string text, bool mapped = false) : text_(std::move(text)), mapped_(mapped) {}

  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string*) const override {
    const size_t size = text_.size();
    const size_t from = offset < 0 ? size : std::min(static_cast<size_t>(offset), size);
    *got = std::min(n, size - from);
    if (*got > 0) std::memcpy(buf, text_.data() + from, *got);
    return true;
  }
  bool Positional() const override { return true; }
  const char* Mapped(int64_t* size) const override {
    *size = mapped_ ? static_cast<int64_t>(text_.size()) : 0;
    return mapped_ ? text_.data() : nullptr;
  }

 private:
  std::string text_;
  bool mapped_;
};

}  // namespace qrs
