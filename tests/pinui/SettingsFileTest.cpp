// The settings file's name from the CSP's image path, and how the
// quick-login value reads.
#include <gtest/gtest.h>

#include <string>

#include "pinui/manage/SettingsFile.h"

namespace {

struct NameCase {
  const char* image;
  std::size_t capacity;
  bool named;
  const char* settings;
};

TEST(SettingsFile, NamedFromTheImagePath) {
  const NameCase cases[] = {
      {"C:\\Program Files (x86)\\Zorvane\\QJBANK\\QJBANK.dll", 260, true,
       "C:\\Program Files (x86)\\Zorvane\\QJBANK\\QJBANKs.ini"},
      {"C:\\Program Files (x86)\\Zorvane\\QJBANK\\QJBANK64.dll", 260, true,
       "C:\\Program Files (x86)\\Zorvane\\QJBANK\\QJBANKs.ini"},
      // Only the last four characters go, whatever they are.
      {"C:\\csp\\QJBANK.DLL", 260, true, "C:\\csp\\QJBANKs.ini"},
      {"C:\\csp\\QJBANK6.dllx", 260, true, "C:\\csp\\QJBANK6.s.ini"},
      // One "64" only, and only at the end of the stem.
      {"C:\\csp\\Q6464.dll", 260, true, "C:\\csp\\Q64s.ini"},
      {"C:\\csp64\\QJBANK.dll", 260, true, "C:\\csp64\\QJBANKs.ini"},
      // Short paths.
      {".dll", 260, true, "s.ini"},
      {"64.dll", 260, true, "s.ini"},
      {"4.dll", 260, true, "4s.ini"},
      {"dll", 260, false, ""},
      {"", 260, false, ""},
      // The capacity holds the name with its zero, or nothing is named.
      {"AB.dll", 8, true, "ABs.ini"},
      {"AB.dll", 7, false, ""},
  };
  for (const NameCase& c : cases) {
    char settings[260] = {};
    EXPECT_EQ(c.named, pinui::SettingsFileFromImagePath(c.image, settings, c.capacity)) << c.image;
    if (c.named) {
      EXPECT_EQ(std::string(c.settings), settings) << c.image;
    }
  }
  char settings[8];
  EXPECT_FALSE(pinui::SettingsFileFromImagePath(nullptr, settings, sizeof settings));
}

TEST(SettingsFile, QuickLoginOnWhenTheLowByteIsOne) {
  const struct {
    unsigned value;
    bool on;
  } cases[] = {{1, true}, {0, false}, {2, false}, {0x101, true}, {0x100, false}, {0xFFFFFF01, true}, {11, false}};
  for (const auto& c : cases) EXPECT_EQ(c.on, pinui::QuickLoginOn(c.value)) << std::hex << c.value;
}

}  // namespace
