// The string table as a program under each UI language loads it: byte for
// byte against the expected texts converted by iconv into the language's
// code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "PinTestDialog.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"

namespace pinui_test {
namespace {

// id -> text, from "id<TAB>text" lines whose "\n" stands for a line feed.
// The texts are in a double-byte code page: a trail byte may be '\'.
std::map<int, std::string> ReadExpected(const std::string& path, UINT codePage) {
  std::ifstream in(path, std::ios::binary);
  std::map<int, std::string> texts;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string text;
    for (std::size_t i = tab + 1; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (codePage != 0 && IsDBCSLeadByteEx(codePage, c) && i + 1 < line.size()) {
        text += line[i];
        text += line[++i];
      } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else {
        text += line[i];
      }
    }
    texts[std::atoi(line.substr(0, tab).c_str())] = text;
  }
  return texts;
}

std::string Load(int id, std::size_t capacity = 1024) {
  std::string buffer(capacity, 'x');
  pinui::LoadUiText(id, buffer.data(), capacity);
  return buffer.c_str();
}

std::string ExpectedLanguage() {
  const char* tag = std::getenv("PINUI_LANGUAGE");
  return tag == nullptr ? "" : tag;
}

const std::map<std::string, LANGID> kLanguageIds = {
    {"en_US", 0x0409}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"fr_FR", 0x040C}};

TEST(UiTexts, TheProcessRunsUnderTheLanguageItWasGiven) {
  const auto it = kLanguageIds.find(ExpectedLanguage());
  ASSERT_NE(kLanguageIds.end(), it) << "PINUI_LANGUAGE names the LC_ALL of the run";
  EXPECT_EQ(it->second, GetUserDefaultUILanguage());
}

TEST(UiTexts, EveryTextByteForByte) {
  const std::string tag = ExpectedLanguage();
  const std::string dir = PINUI_TEXTS_DIR;
  std::map<int, std::string> expected;
  if (tag == "zh_CN") expected = ReadExpected(dir + "/simplified.cp936", 936);
  if (tag == "zh_TW") expected = ReadExpected(dir + "/traditional.cp950", 950);
  if (tag == "en_US") expected = ReadExpected(dir + "/english.txt", 0);
  if (tag == "fr_FR") {
    // No texts of its own: the simplified ones, through the ANSI code page.
    for (const auto& [id, text] : ReadExpected(dir + "/simplified.cp936", 936)) {
      wchar_t wide[1024] = {};
      const int n = LoadStringW(pinui::UiModule(), id, wide, 1024);
      ASSERT_GT(n, 0) << id;
      char ansi[2048] = {};
      WideCharToMultiByte(CP_ACP, 0, wide, n, ansi, sizeof ansi - 1, nullptr, nullptr);
      expected[id] = ansi;
    }
    EXPECT_NE(Load(290), Load(1290)) << "not the English text";
  }
  ASSERT_GE(expected.size(), 50u) << "expected texts of " << tag;
  for (const auto& [id, text] : expected) {
    if (id == 251 || id == 252) continue;
    EXPECT_EQ(text, Load(id)) << "text " << id;
  }
}

TEST(UiTexts, LengthBoundsAtTheirBaseIdInEveryLanguage) {
  EXPECT_EQ("16", Load(251));
  EXPECT_EQ("6", Load(252));
  EXPECT_EQ(16u, pinui::PinMaxLength());
  EXPECT_EQ(6u, pinui::PinMinLength());
  char probe[8] = {};
  for (int id : {1251, 1252, 2251, 2252})
    EXPECT_EQ(0, LoadStringA(pinui::UiModule(), id, probe, sizeof probe)) << id;
}

TEST(UiTexts, MissingEntriesAreEmptyAndLongOnesAreCut) {
  for (int id : {259, 274, 291, 308, 310, 250})
    EXPECT_EQ("", Load(id)) << "no text " << id;
  const std::string full = Load(304);
  ASSERT_GT(full.size(), 10u);
  std::string cut = Load(304, 5);
  EXPECT_LE(cut.size(), 4u);
  EXPECT_EQ(0, full.compare(0, cut.size(), cut));
}

// The unfolded keyboard under the language of the run.
TEST(UiTextsScreens, Keyboard) {
  PinTestSetup setup{IDD_VERIFY_PIN, false};
  UiThreadDialog dialog(IDD_VERIFY_PIN, PinTestDialogProc, reinterpret_cast<LPARAM>(&setup));
  ASSERT_NE(nullptr, dialog.hwnd());
  SendMessageA(dialog.item(IDC_KEYBOARD_TOGGLE), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return KeyboardUnfolded(dialog.hwnd()); }));
  RequestScreenshot(("keyboard_" + ExpectedLanguage()).c_str(), dialog.hwnd());
  dialog.Close();
}

}  // namespace
}  // namespace pinui_test
