#include "keydevice/pin/KeyFiles.h"

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"

namespace keydevice {
namespace {

constexpr std::uint32_t kOffsetLimit = 0x8000;
// GET FILE INFO: three big-endian 16-bit values (the second the size), then
// four bytes; a key may give more after 0x6Cxx, so the reply gets the room
// every builder's caller gives.
constexpr std::uint32_t kFileInfoCapacity = 256;
constexpr std::size_t kFileSizeByte = 2;

// Selects the file and reads its size.
std::uint32_t SelectAndMeasure(KeyHandle* key, std::uint16_t fileId, std::uint32_t* size) {
  std::uint32_t status = card::SelectFile(key, fileId);
  if (status != kStatusSuccess) return status;
  unsigned char info[kFileInfoCapacity];
  std::uint32_t length = sizeof info;
  status = card::GetFileInfo(key, 1, info, &length);
  if (status != kStatusSuccess) return status;
  if (length < kFileSizeByte + 2) return kExchangeFailed;
  *size = (static_cast<std::uint32_t>(info[kFileSizeByte]) << 8) | info[kFileSizeByte + 1];
  return kStatusSuccess;
}

}  // namespace

std::uint32_t ReadKeyFile(KeySession* session, std::uint16_t fileId, std::uint32_t offset,
                          unsigned char* buffer, std::uint32_t* length) {
  if (!session || !length || offset >= kOffsetLimit) return kInvalidArgument;
  std::uint32_t size = 0;
  const std::uint32_t status = SelectAndMeasure(session->key, fileId, &size);
  if (status != kStatusSuccess) return ResultOfStatus(status);
  // Past the end there is nothing to read, and no length to report.
  if (offset > size) return kInvalidArgument;
  if (!buffer) {
    *length = size - offset;
    return 0;
  }
  if (*length > size - offset) *length = size - offset;

  const std::uint32_t wanted = *length;
  std::uint32_t received = 0;
  while (received < wanted) {
    std::uint32_t piece = wanted - received < kReadPieceBytes ? wanted - received : kReadPieceBytes;
    const std::uint32_t asked = piece;
    const std::uint32_t read = card::ReadBinary(session->key, offset + received,
                                                buffer + received, &piece);
    if (read != kStatusSuccess) {
      *length = received;
      return ResultOfStatus(read);
    }
    received += piece;
    // A short piece leaves a gap before the next offset: stop at what is whole.
    if (piece < asked) break;
  }
  *length = received;
  return 0;
}

std::uint32_t WriteKeyFile(KeySession* session, std::uint16_t fileId, std::uint32_t offset,
                           const unsigned char* data, std::uint32_t* length) {
  if (!session || !data || !length || *length == 0 || offset >= kOffsetLimit)
    return kInvalidArgument;
  std::uint32_t size = 0;
  const std::uint32_t status = SelectAndMeasure(session->key, fileId, &size);
  if (status != kStatusSuccess) return ResultOfStatus(status);
  // Compared without a sum that could wrap around.
  if (offset > size || *length > size - offset) return kWriteBeyondEnd;

  const std::uint32_t total = *length;
  std::uint32_t written = 0;
  while (written < total) {
    const std::uint32_t piece =
        total - written < kWritePieceBytes ? total - written : kWritePieceBytes;
    const std::uint32_t result =
        card::UpdateBinary(session->key, offset + written, data + written, piece);
    if (result != kStatusSuccess) {
      *length = written;
      return ResultOfStatus(result);
    }
    written += piece;
  }
  *length = written;
  return 0;
}

std::uint32_t ReadAuthData(KeySession* session, unsigned char* output, std::uint32_t* length) {
  if (!session) return kInvalidArgument;
  return ResultOfStatus(card::GetAuthItem(session->key, output, length));
}

}  // namespace keydevice
