// ANSI text of the system code page becomes UTF-16 at the COM boundary.
// Which cases run depends on the code page Wine derives from LC_ALL.
#include "keyinfocom/AnsiBstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct AnsiCase {
  UINT codePage;
  const char* ansi;
  const wchar_t* wide;
};

// Expected characters from the code pages' published tables.
constexpr AnsiCase kCases[] = {
    {1252, "QJ0012345678", L"QJ0012345678"},
    {1252, "\x80", L"\x20AC"},           // euro sign, where Latin-1 has a control
    {1252, "K\xE9y", L"K\x00E9y"},
    {936, "QJ0012345678", L"QJ0012345678"},
    {936, "\xC4\xE3\xBA\xC3", L"\x4F60\x597D"},  // two GBK characters
};

TEST(KeyInfoComAnsiText, ConvertsFromTheSystemCodePage) {
  const UINT codePage = GetACP();
  int checked = 0;
  for (const AnsiCase& c : kCases) {
    if (c.codePage != codePage) continue;
    SCOPED_TRACE(c.ansi);
    BSTR text = nullptr;
    ASSERT_EQ(S_OK, keyinfocom::AllocBstrFromAnsi(c.ansi, &text));
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(std::wstring(c.wide), std::wstring(text, SysStringLen(text)));
    SysFreeString(text);
    ++checked;
  }
  EXPECT_GT(checked, 0) << "no cases for code page " << codePage;
}

TEST(KeyInfoComAnsiText, EmptyTextIsAnEmptyStringNotNull) {
  BSTR text = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(S_OK, keyinfocom::AllocBstrFromAnsi("", &text));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(0u, SysStringLen(text));
  SysFreeString(text);
}

}  // namespace
