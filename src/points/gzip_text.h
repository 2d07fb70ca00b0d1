// The text of a gzip-compressed point file (.xyz.gz), inflated by zlib as
// it is read. It can only be produced from its beginning on: reads go
// forward, a read a little behind the last one is served from the text kept
// in memory, and one further back inflates the file again from its start.
#pragma once

#include <memory>
#include <string>

#include "base/text_source.h"
#include "platform/platform.h"

namespace qrs {

// False when this build has no zlib.
bool GzipAvailable();

class GzipText : public TextSource {
 public:
  explicit GzipText(const InputFile& file);
  ~GzipText() override;
  GzipText(const GzipText&) = delete;
  GzipText& operator=(const GzipText&) = delete;

  bool ReadAt(int64_t offset, char* buf, size_t n, size_t* got, std::string* err) const override;
  bool Positional() const override { return false; }

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace qrs
