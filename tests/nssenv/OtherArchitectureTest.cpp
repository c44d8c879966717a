// Which Firefox needs the other processor's FoxRegTool, where that program
// lies in the installed layout, and the command line that carries the
// arguments to it unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nssenv/Firefox.h"
#include "nssenv/OtherArchitecture.h"

namespace {

using nssenv::InstalledAs;

TEST(OtherArchitecture, FirefoxOfTheOtherBitness) {
  struct Case {
    int kind;
    bool process64Bit;
    bool other;
  } cases[] = {
      {nssenv::FF_32BIT, true, true},   {nssenv::FF_32BIT, false, false},
      {nssenv::FF_64BIT, true, false},  {nssenv::FF_64BIT, false, true},
      {nssenv::FF_NOT_INSTALLED, true, false}, {nssenv::FF_NOT_INSTALLED, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nssenv::FirefoxOfOtherBitness(c.kind, c.process64Bit), c.other)
        << "kind " << c.kind << ", 64-bit process " << c.process64Bit;
}

TEST(OtherArchitecture, OtherFoxRegToolInTheLayout) {
  struct Case {
    const char* folder;
    InstalledAs caller;
    bool process64Bit;
    const char* path;
  } cases[] = {
      {"C:\\P\\x64\\", InstalledAs::kSignBridge, true, "C:\\P\\x64\\..\\x86\\Plugins\\FoxRegTool.exe"},
      {"C:\\P\\x86\\", InstalledAs::kSignBridge, false, "C:\\P\\x86\\..\\x64\\Plugins\\FoxRegTool.exe"},
      {"C:\\P\\x64\\Plugins\\", InstalledAs::kFoxRegTool, true,
       "C:\\P\\x64\\Plugins\\..\\..\\x86\\Plugins\\FoxRegTool.exe"},
      {"C:\\P\\x86\\Plugins\\", InstalledAs::kFoxRegTool, false,
       "C:\\P\\x86\\Plugins\\..\\..\\x64\\Plugins\\FoxRegTool.exe"},
  };
  for (const Case& c : cases) {
    char path[260] = {};
    ASSERT_TRUE(nssenv::OtherFoxRegToolPath(c.folder, c.caller, c.process64Bit, path, sizeof path)) << c.folder;
    EXPECT_STREQ(path, c.path);
  }
  char small[20] = {};
  EXPECT_FALSE(nssenv::OtherFoxRegToolPath("C:\\P\\x64\\", InstalledAs::kSignBridge, true, small, sizeof small));
}

// The C runtime's rules: backslashes are literal except before a quote,
// where each pair gives one and an odd one escapes the quote.
TEST(OtherArchitecture, ArgumentsQuotedForTheRuntime) {
  struct Case {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"findmodule", "\"findmodule\""},
      {"QJ TOKEN:container one", "\"QJ TOKEN:container one\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"C:\\P\\x86\\", "\"C:\\P\\x86\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"a\\b", "\"a\\b\""},
  };
  for (const Case& c : cases) {
    char line[128] = {};
    ASSERT_TRUE(nssenv::AppendCommandLineArgument(line, sizeof line, c.argument)) << c.argument;
    EXPECT_STREQ(line, c.quoted) << c.argument;
  }
  char line[64] = "\"prog.exe\"";
  ASSERT_TRUE(nssenv::AppendCommandLineArgument(line, sizeof line, "x"));
  EXPECT_STREQ(line, "\"prog.exe\" \"x\"") << "arguments are separated by one space";
}

TEST(OtherArchitecture, ArgumentThatDoesNotFitLeavesTheLine) {
  char line[16] = "\"prog.exe\"";
  EXPECT_FALSE(nssenv::AppendCommandLineArgument(line, sizeof line, "longer than it fits"));
  EXPECT_STREQ(line, "\"prog.exe\"");
  char exact[8] = "\"a\"";  // ' "bc"' needs five more bytes with the zero
  EXPECT_TRUE(nssenv::AppendCommandLineArgument(exact, sizeof exact, "b"));
  EXPECT_FALSE(nssenv::AppendCommandLineArgument(exact, sizeof exact, "c"));
  EXPECT_STREQ(exact, "\"a\" \"b\"");
}

}  // namespace
