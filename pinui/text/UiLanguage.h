// Which of the string table's three languages a UI language reads. The
// banners and button faces come in the same languages as resource language
// entries (resources/Images.rc), which the resource loader picks itself.
#pragma once

namespace pinui {

inline constexpr int kSimplifiedChineseOffset = 0;
inline constexpr int kEnglishOffset = 1000;
inline constexpr int kTraditionalChineseOffset = 2000;

// Offset of the texts for a LANGID (the user default UI language).
int LanguageOffset(unsigned short langId);

// The string-table entry that holds base id `baseId` for that language.
int UiTextEntryId(int baseId, unsigned short langId);

}  // namespace pinui
