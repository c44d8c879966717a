#include "pinui/manage/SettingsFile.h"

#include <cstring>

namespace pinui {
namespace {

constexpr char kSettingsSuffix[] = "s.ini";

}  // namespace

bool SettingsFileFromImagePath(const char* imagePath, char* settingsPath, std::size_t capacity) {
  if (imagePath == nullptr || settingsPath == nullptr || capacity == 0) return false;
  std::size_t stem = std::strlen(imagePath);
  if (stem < 4) return false;
  stem -= 4;
  if (stem >= 2 && imagePath[stem - 2] == '6' && imagePath[stem - 1] == '4') stem -= 2;
  if (stem + sizeof kSettingsSuffix > capacity) return false;
  std::memcpy(settingsPath, imagePath, stem);
  std::memcpy(settingsPath + stem, kSettingsSuffix, sizeof kSettingsSuffix);
  return true;
}

bool QuickLoginOn(unsigned value) { return (value & 0xFF) == 1; }

}  // namespace pinui
