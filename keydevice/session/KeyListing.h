// The keys a process accepts: those whose issuer label allowedLabels names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keydevice {

// Lists the attached keys (MSP::EnumKey) and keeps those CheckKeyLabel
// accepts: their names NUL-terminated one after another within capacity
// bytes, their number in *count. Returns 0 (kInvalidArgument for a null
// argument).
std::uint32_t ListKeys(char* output, std::size_t capacity, std::uint32_t* count);

// True to accept the named key: allowedLabels is empty; or the key's
// application refuses selection with 0x6985; or its label file names no
// label; or ";LABEL;" (upper case) is in allowedLabels; or the key lock
// cannot be had within 5 minutes (the key is then taken unchecked).
bool CheckKeyLabel(const char* name);

}  // namespace keydevice
