#include "pinui/text/UiLanguage.h"

#include <cstddef>

#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

// Taiwan, Hong Kong SAR and Macao SAR read traditional characters.
constexpr unsigned short kTraditionalLanguages[] = {0x0404, 0x0C04, 0x1404};

// The eleven English locales.
constexpr unsigned short kEnglishLanguages[] = {0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809,
                                                0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09};

template <std::size_t N>
bool Contains(const unsigned short (&table)[N], unsigned short langId) {
  for (const unsigned short entry : table)
    if (entry == langId) return true;
  return false;
}

}  // namespace

int LanguageOffset(unsigned short langId) {
  if (Contains(kTraditionalLanguages, langId)) return kTraditionalChineseOffset;
  if (Contains(kEnglishLanguages, langId)) return kEnglishOffset;
  // Chinese (PRC) and every language without texts of its own.
  return kSimplifiedChineseOffset;
}

int UiTextEntryId(int baseId, unsigned short langId) {
  if (baseId == text::kPinMaxLength || baseId == text::kPinMinLength) return baseId;
  return baseId + LanguageOffset(langId);
}

}  // namespace pinui
