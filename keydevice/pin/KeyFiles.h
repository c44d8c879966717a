// Elementary files of the key's application, read and written in pieces
// that fit one transfer. The caller holds the key lock.
//
// Results: 0 on success; a status word of the key; kInvalidArgument;
// kExchangeFailed; kWriteBeyondEnd.
#pragma once

#include <cstdint>

#include "keydevice/session/KeySession.h"

namespace keydevice {

inline constexpr std::uint32_t kReadPieceBytes = 240;
inline constexpr std::uint32_t kWritePieceBytes = 128;

// Reads from `offset` (below 0x8000) into buffer: *length bytes are wanted
// (the buffer's capacity), fewer when the file ends first; *length becomes
// the count received. Without a buffer *length becomes the bytes from the
// offset to the end. An offset beyond the end of the file is refused.
std::uint32_t ReadKeyFile(KeySession* session, std::uint16_t fileId, std::uint32_t offset,
                          unsigned char* buffer, std::uint32_t* length);

// Writes *length bytes (not zero) at offset (below 0x8000); nothing is
// written when they would pass the end of the file. *length becomes the
// count written.
std::uint32_t WriteKeyFile(KeySession* session, std::uint16_t fileId, std::uint32_t offset,
                           const unsigned char* data, std::uint32_t* length);

// The key's authentication item (GET FILE INFO item 3B).
std::uint32_t ReadAuthData(KeySession* session, unsigned char* output, std::uint32_t* length);

}  // namespace keydevice
