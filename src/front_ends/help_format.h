// The layout of --help: every line within kHelpColumns, the options' texts
// wrapped beside their names, and nothing of CLI11's own bookkeeping (its
// "Excludes:" lists, its validators' ranges).
#pragma once

#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace qrs {

inline constexpr size_t kHelpColumns = 100;
// Where the options' texts start.
inline constexpr size_t kHelpTextColumn = 30;

// `text` broken at spaces into lines of at most `width` columns, each
// line after the first led by `indent` spaces (the first is taken to start
// at column `first`); a word longer than a line stands alone. Line feeds
// in `text` end paragraphs.
std::string WrapText(const std::string& text, size_t width, size_t first, size_t indent);

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override;
  std::string make_option_opts(const CLI::Option* opt) const override;
  // The option's text, and the options it cannot go with, in words.
  std::string make_option_desc(const CLI::Option* opt) const override;
  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;
};

}  // namespace qrs
