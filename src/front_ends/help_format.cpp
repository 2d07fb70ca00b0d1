/*
 * Lays out the --help text by overriding parts of CLI11's formatter. make_option puts the name and
 * what make_option_opts adds to it in the left column, and the text from make_option_desc,
 * wrapped, in the right one. Description and footer go through the same wrapping without an
 * indent.
 */
#include "front_ends/help_format.h"

#include <sstream>

namespace qrs {

std::string WrapText(const std::string& text, size_t width, size_t first, size_t indent) {
  std::string out;
  size_t column = first;
  bool line_empty = true;
  std::istringstream paragraphs(text);
  std::string paragraph;
  bool first_paragraph = true;
  while (std::getline(paragraphs, paragraph)) {
    // The break is written before a later paragraph, not after a finished one, so the result ends
    // without a line feed and the callers add theirs. An empty paragraph still gives a line,
    // holding only the indent.
    if (!first_paragraph) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_empty = true;
    }
    first_paragraph = false;
    std::istringstream words(paragraph);
    std::string word;
    while (words >> word) {
      // The 1 is the space before the word: at column 95 of 100, a word of 4 just fits and one of
      // 5 moves down. An empty line takes a word of whatever length.
      if (!line_empty && column + 1 + word.size() > width) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
        line_empty = true;
      }
      if (!line_empty) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      line_empty = false;
    }
  }
  return out;
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool is_positional) const {
  std::string name = "  " + make_option_name(opt, is_positional) + make_option_opts(opt);
  const std::string desc = make_option_desc(opt);
  if (desc.empty()) return name + "\n";
  // At least two blanks part name and text: a name of 28 columns shares its line with the text,
  // one of 29 sends the text to the next line.
  if (name.size() + 2 > kHelpTextColumn) {
    name += "\n" + std::string(kHelpTextColumn, ' ');
  } else {
    name += std::string(kHelpTextColumn - name.size(), ' ');
  }
  return name + WrapText(desc, kHelpColumns, kHelpTextColumn, kHelpTextColumn) + "\n";
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
  std::string out;
  // A flag takes no value, so it shows no type, default or REQUIRED.
  if (opt->get_type_size() == 0) return out;
  if (!opt->get_type_name().empty()) out += " " + opt->get_type_name();
  if (!opt->get_default_str().empty()) out += "=" + opt->get_default_str();
  if (opt->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
  if (opt->get_required()) out += " REQUIRED";
  return out;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* opt) const {
  std::string desc = opt->get_description();
  // Two excluded options give " (not with --a or --b)"; with none, no bracket is opened or closed.
  const char* sep = " (not with ";
  for (const CLI::Option* other : opt->get_excludes()) {
    desc += sep + other->get_name();
    sep = " or ";
  }
  if (!opt->get_excludes().empty()) desc += ")";
  return desc;
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
  const std::string& desc = app->get_description();
  return desc.empty() ? desc : WrapText(desc, kHelpColumns, 0, 0) + "\n";
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
  const std::string& footer = app->get_footer();
  return footer.empty() ? footer : WrapText(footer, kHelpColumns, 0, 0) + "\n";
}

}  // namespace qrs
