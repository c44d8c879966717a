// Texts of the string table in the user's UI language.
#pragma once

#include <cstddef>

namespace pinui {

// Loads base id `id` in the user default UI language, read again at every
// call, into buffer (capacity bytes, NUL-terminated, cut to fit). A missing
// entry gives an empty string.
void LoadUiText(int id, char* buffer, std::size_t capacity);

// The PIN length bounds from texts 251 and 252.
unsigned PinMaxLength();
unsigned PinMinLength();

}  // namespace pinui
