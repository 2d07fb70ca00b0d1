// The point file cut into segments: what stands at their edges reads as
// it does in one piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "points/number_scan.h"
#include "points/segments.h"
#include "support/awkward_text.h"
#include "support/point_files.h"

namespace qrs {
namespace {

using test_support::AwkwardText;
using test_support::Placed;
using test_support::PointFiles;
using test_support::RunBothPasses;

// The file is cut into segments at white space after every kSegmentBytes;
// whatever stands at those places must read as it does in one piece.
TEST_F(PointFiles, SegmentEdgesReadAsOneText) {
  const std::string edges[] = {
      "5001\r00 4100\r005 12\r34\n",              // carriage returns inside numbers
      "500100 4100005 7.5\r\n\r\n",                // CR LF pairs
      "500010 4100010-1.5 500015\t4100015 3e1\n",  // numbers without white space between them
      "\r\r\r500020\r\r 4100020 77.25\r\n",       // carriage returns before numbers
      "\x1a",                                      // Ctrl-Z: the data ends here
  };
  for (const std::string& edge : edges) {
    for (int shift = -24; shift <= 4; shift += 4) {
      SCOPED_TRACE(::testing::Message() << "edge " << ::testing::PrintToString(edge) << " shift " << shift);
      std::string text;
      int k = 0;
      while (text.size() + 64 < static_cast<size_t>(kSegmentBytes)) {
        text += std::to_string(500000 + 5 * (k % 60)) + " " + std::to_string(4100000 + 5 * (k / 60 % 40)) + " " +
                std::to_string(k % 900) + ".5\n";
        ++k;
      }
      text.append(static_cast<size_t>(kSegmentBytes + shift) - text.size(), ' ');
      text += edge;
      text += AwkwardText(20000, static_cast<uint64_t>(shift + 30));
      // The data in one piece, to count the records against.
      std::string data = text.substr(0, std::min(text.find('\x1a'), text.size()));
      std::vector<double> v;
      ScanNumbers(data.data(), data.data() + data.size(), [&](double x, const char*) { v.push_back(x); });
      std::string name = Write("edge", text);
      ASSERT_EQ(v.size() % 3, 0u);
      Placed p = RunBothPasses(name, 4, 7, &data);
      ASSERT_TRUE(p.ok) << p.err;
      EXPECT_TRUE(p.cells == p.reference);
      EXPECT_NE(p.console.find("Total number of records : " + std::to_string(v.size() / 3) + " "),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qrs
