#include "pinui/text/UiText.h"

#include <windows.h>

#include <cstdlib>

#include "pinui/masking/PinShadow.h"
#include "pinui/text/UiLanguage.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiTextIds.h"

namespace pinui {
namespace {

unsigned LoadDecimal(int id) {
  char text[16] = {};
  LoadUiText(id, text, sizeof text);
  return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
}

}  // namespace

void LoadUiText(int id, char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return;
  buffer[0] = '\0';
  const int entry = UiTextEntryId(id, GetUserDefaultUILanguage());
  const int limit = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
  if (LoadStringA(UiModule(), static_cast<UINT>(entry), buffer, limit) <= 0) buffer[0] = '\0';
}

unsigned PinMaxLength() {
  // The shadows and their mask hold no more.
  const unsigned n = LoadDecimal(text::kPinMaxLength);
  return n < kMaxMaskedLength ? n : kMaxMaskedLength;
}

unsigned PinMinLength() { return LoadDecimal(text::kPinMinLength); }

}  // namespace pinui
