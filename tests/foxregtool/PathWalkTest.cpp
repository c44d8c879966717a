// The folder separators of ANSI paths in double-byte code pages, where a
// character's second byte may be 0x5C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foxregtool/PathWalk.h"

namespace {

bool Cp936Lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool Cp950Lead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }
bool SingleByte(unsigned char) { return false; }

TEST(PathWalk, SeparatorsAreCharactersNotTrailBytes) {
  struct Case {
    const char* path;
    bool (*isLead)(unsigned char);
    std::vector<std::size_t> separators;
  } cases[] = {
      {"C:\\p\\x.xpi", SingleByte, {2, 4}},
      {"C:/p/x.xpi", SingleByte, {2, 4}},
      // 乗 in 936 is 81 5C; 許 in 950 is B3 5C.
      {"C:\\P\\\x81\x5C.d\\e\\x.xpi", Cp936Lead, {2, 4, 9, 11}},
      {"C:\\P\\\xB3\x5C\\e\\x.xpi", Cp950Lead, {2, 4, 7, 9}},
      // Two such characters in a row, and one closing the name.
      {"C:\\\x81\x5C\x81\x5C\\x", Cp936Lead, {2, 7}},
      // A lead byte at the very end has no trail to skip.
      {"C:\\a\x81", Cp936Lead, {2}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> found;
    EXPECT_TRUE(foxregtool::ForEachSeparator(c.path, c.isLead, [&](std::size_t i) {
      found.push_back(i);
      return true;
    }));
    EXPECT_EQ(found, c.separators) << c.path;
  }
}

TEST(PathWalk, StopsWhenTheCallerSaysSo) {
  int calls = 0;
  EXPECT_FALSE(foxregtool::ForEachSeparator("C:\\a\\b\\c", SingleByte, [&](std::size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

}  // namespace
