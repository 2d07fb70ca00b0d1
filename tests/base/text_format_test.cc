#include "base/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace qrs {
namespace {

TEST(Shown, EscapesControlBytesAndShortensLongText) {
  struct Case {
    std::string text, shown;
  };
  const Case cases[] = {
      {"c:\\images\\f\\tile07.xyz", "c:\\images\\f\\tile07.xyz"},  // a plain name stands as it is
      {"12,5", "12,5"},
      {"\x1b]0;owned\a\x1b[2J", "\\x1b]0;owned\\x07\\x1b[2J"},       // a terminal's title and clear screen
      {std::string("a\0b", 3), "a\\0b"},
      {"tab\there\x7f", "tab\\x09here\\x7f"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                       // UTF-8 stays readable
      {"\x9b" "31m", "\\x9b31m"},                                        // a raw C1 control
      {"a\xc2\x9b" "b\xc2\x85", "a\\xc2\\x9bb\\xc2\\x85"},                   // C1 as UTF-8
      {"\xc2\xa0\xc4\x81\xe2\x82\xac", "\xc2\xa0\xc4\x81\xe2\x82\xac"},      // continuations of 0x80-0x9f within UTF-8
      {"\xc4", "\xc4"},                                                  // a cut sequence as before
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.text), c.shown);

  std::string exact(kShownBytes, 'x');
  EXPECT_EQ(Shown(exact), exact);
  std::string longer = std::string(kShownBytes, 'a') + "END";
  std::string s = Shown(longer);
  EXPECT_LT(s.size(), kShownBytes);
  EXPECT_EQ(s.substr(0, 10), "aaaaaaaaaa");
  EXPECT_NE(s.find("..."), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 3), "END");
}

TEST(Shown, WholeMessagesKeepTheirLineFeeds) {
  EXPECT_EQ(ShownMessage("a\x1b[2J\nb\x9b\xc2\x85\tc"), "a\\x1b[2J\nb\\x9b\\xc2\\x85\\x09c");
  const std::string shown = Shown("x\x1b\ny\xc2\x9b");
  EXPECT_EQ(ShownMessage(shown), shown);  // escaped once only
  const std::string longer(kShownBytes * 2, 'a');
  EXPECT_EQ(ShownMessage(longer), longer);  // nothing left out
}

}  // namespace
}  // namespace qrs
