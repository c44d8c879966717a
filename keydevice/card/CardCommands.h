// The card commands the system sends, one builder each: format the command,
// send it with MSP::XSendAPDU and turn the outcome into a result.
//
// Every builder returns the status word of its decisive exchange (0x9000 on
// success), kInvalidArgument (0x8000000E) for arguments refused before
// anything is sent, or kExchangeFailed (0x8000000F) when an exchange itself
// failed. Builders hold no lock: their callers hold the key lock.
//
// Data out: `output` holds *length bytes on entry (its capacity, not zero);
// on success *length becomes the number of bytes the key returned. An answer
// longer than the capacity gives kInvalidArgument with *length set to the
// number of bytes needed; nothing is copied.
#pragma once

#include <cstdint>

#include "keydevice/apdu/KeyHandle.h"

namespace keydevice::card {

// PIN references of VERIFY, CHANGE PIN and their polls.
inline constexpr int kUserPin = 0;
inline constexpr int kSecondPin = 1;  // authorises re-personalisation

// The key's identity items of GET KEY DATA.
enum class KeyDataItem : std::uint8_t {
  Identity = 0,  // 49-byte TLV block
  ChipData = 1,  // 8 bytes
  ChipVersion = 4,  // 7 bytes, or a longer variant
};

// Le and Lc travel in one byte; offsets of READ and UPDATE BINARY in 15 bits.
inline constexpr std::uint32_t kMaxTransferBytes = 255;
inline constexpr std::uint32_t kMaxFileOffset = 0x7FFF;
// PIN data of VERIFY, and of each half of CHANGE PIN.
inline constexpr std::uint32_t kMaxPinDataBytes = 128;

// SELECT FILE by file ID (not 0).
std::uint32_t SelectFile(KeyHandle* key, std::uint16_t fileId);
// SELECT FILE; on 0x61xx, GET RESPONSE fetches the file control information.
std::uint32_t SelectFileWithFci(KeyHandle* key, std::uint16_t fileId, unsigned char* output,
                                std::uint32_t* length);

// READ BINARY of *length bytes (1-255) at offset; *length becomes the count
// received.
std::uint32_t ReadBinary(KeyHandle* key, std::uint32_t offset, unsigned char* output,
                         std::uint32_t* length);
// UPDATE BINARY of 1-255 bytes at offset.
std::uint32_t UpdateBinary(KeyHandle* key, std::uint32_t offset, const unsigned char* data,
                           std::uint32_t length);

std::uint32_t GetResponse(KeyHandle* key, std::uint8_t le, unsigned char* output,
                          std::uint32_t* length);
std::uint32_t GetChallenge(KeyHandle* key, std::uint8_t le, unsigned char* output,
                           std::uint32_t* length);

// VERIFY with `dataLength` bytes (1-128) given as hex text. protectedForm 1
// sends CLA 0x04: the data is a card challenge encrypted under the PIN
// block. On 0x61xx the result is the status word that GET RESPONSE brings.
std::uint32_t Verify(KeyHandle* key, int protectedForm, int reference, std::uint32_t dataLength,
                     const char* dataText);
// Polls a verification waiting for the key's button (0x6Cxx while waiting).
std::uint32_t VerifyPoll(KeyHandle* key, int protectedForm, int reference);
// The PIN status bytes (2).
std::uint32_t PinStatus(KeyHandle* key, int reference, unsigned char* output,
                        std::uint32_t* length);

// CHANGE PIN with old and new data (each 1-128 bytes as hex text, 255 bytes
// together at most). 0x6Cxx: the key waits for its button.
std::uint32_t ChangePin(KeyHandle* key, int protectedForm, int reference,
                        std::uint32_t oldLength, const char* oldText, std::uint32_t newLength,
                        const char* newText);
std::uint32_t ChangePinPoll(KeyHandle* key, int protectedForm, int reference);

// GET KEY DATA; a 0x6Cxx answer is sent once more with Le = xx.
std::uint32_t GetKeyData(KeyHandle* key, KeyDataItem item, unsigned char* output,
                         std::uint32_t* length);
// GET FILE INFO of the current file (P1 0 or 1): three big-endian 16-bit
// values, the second the file size, then four bytes. Re-sent as above.
std::uint32_t GetFileInfo(KeyHandle* key, int p1, unsigned char* output, std::uint32_t* length);
// GET FILE INFO item 3B: the key's authentication item. Re-sent as above.
std::uint32_t GetAuthItem(KeyHandle* key, unsigned char* output, std::uint32_t* length);

}  // namespace keydevice::card
