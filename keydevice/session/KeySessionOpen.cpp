// Opening and closing key sessions, and the identity read at opening.
#include <cstring>
#include <new>

#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/session/KeyApplication.h"
#include "keydevice/session/KeyIdentityData.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"

namespace keydevice {
namespace {

namespace app = application;

constexpr std::size_t kMinKeyNameLength = 3;
constexpr std::size_t kMaxSessionNameLength = 260;
constexpr std::size_t kKeyNameSuffix = 2;
constexpr std::uint32_t kAnswerCapacity = 256;

// The issuer label from the label file's bytes, clipped to what was read
// and to the identity field.
void TakeIssuerLabel(const unsigned char* file, std::uint32_t length,
                     char (&label)[kIdentityTextSize]) {
  std::memset(label, 0, sizeof label);
  if (length <= app::kLabelLengthByte || app::HasNoLabel(file[app::kLabelLengthByte])) return;
  std::size_t count = file[app::kLabelLengthByte];
  if (count > length - app::kLabelStart) count = length - app::kLabelStart;
  if (count > kIdentityTextSize - 1) count = kIdentityTextSize - 1;
  std::memcpy(label, file + app::kLabelStart, count);
}

void TakeTokenLabel(KeySession* session) {
  unsigned char label[app::kTokenLabelBytes];
  std::uint32_t length = sizeof label;
  if (card::SelectFile(session->key, app::kTokenInfoFile) != kStatusSuccess ||
      card::ReadBinary(session->key, 0, label, &length) != kStatusSuccess)
    return;
  char (&text)[kIdentityTextSize] = session->identity.tokenLabel;
  std::memcpy(text, label, length);
  text[length] = '\0';
}

// Steps under the lock that decide the opening; the identity and the token
// label never fail it.
std::uint32_t ReadSessionItems(KeySession* session) {
  MSP::NegotiateSM(session->key);
  unsigned char fci[kAnswerCapacity];
  std::uint32_t fciLength = sizeof fci;
  std::uint32_t status = card::SelectFileWithFci(session->key, app::kApplicationId, fci, &fciLength);
  if (status != kStatusSuccess) return status;

  ReadKeyIdentity(session);

  unsigned char labelFile[app::kIssuerLabelFileBytes];
  std::uint32_t labelLength = sizeof labelFile;
  status = card::SelectFile(session->key, app::kIssuerLabelFile);
  if (status == kStatusSuccess) status = card::ReadBinary(session->key, 0, labelFile, &labelLength);
  if (status != kStatusSuccess) return status;
  TakeIssuerLabel(labelFile, labelLength, session->identity.issuerLabel);

  TakeTokenLabel(session);
  return kStatusSuccess;
}

}  // namespace

std::uint32_t OpenKeySession(const char* name, KeySession** session) {
  if (!session) return kInvalidArgument;
  *session = nullptr;
  if (!name) return kInvalidArgument;
  const std::size_t length = strnlen(name, kMaxSessionNameLength + 1);
  if (length < kMinKeyNameLength || length > kMaxSessionNameLength) return kInvalidArgument;

  MSP* msp = ProcessMsp();
  KeyHandle* key = msp ? msp->OpenKey(name) : nullptr;
  if (!key) return kKeyNotOpened;
  auto* opened = new (std::nothrow) KeySession;
  if (!opened) {
    MSP::CloseKey(key);
    return kKeyNotOpened;
  }
  opened->key = key;
  std::memcpy(opened->deviceName, name, length - kKeyNameSuffix);

  KeyLockHandle lock = LockKey(opened, KeyLockTimeoutMs());
  if (!lock) {
    CloseKeySession(opened);
    return kKeyLockTimeout;
  }
  const std::uint32_t status = ReadSessionItems(opened);
  if (status == kStatusSuccess) {
    *session = opened;
  } else {
    CloseKeySession(opened);
  }
  UnlockKey(lock);
  return ResultOfStatus(status);
}

std::uint32_t ReadKeyIdentity(KeySession* session) {
  if (!session || !session->key) return kInvalidArgument;
  KeyIdentity& identity = session->identity;
  unsigned char answer[kAnswerCapacity];
  std::uint32_t length = sizeof answer;
  std::uint32_t status = card::GetKeyData(session->key, card::KeyDataItem::Identity, answer, &length);
  if (status != kStatusSuccess) return ResultOfStatus(status);

  KeyDataItem0 item;
  if (!ParseKeyDataItem0(answer, length, &item)) return kExchangeFailed;
  std::memcpy(identity.chipSerialHex, item.chipSerialHex, sizeof identity.chipSerialHex);
  if (item.hasTag05) {
    identity.modelCode = item.modelCode;
    std::memcpy(identity.serialNumber, item.serialNumber, sizeof identity.serialNumber);
  }

  const bool derived = ModelCharacterIsDerived(identity.modelCode);
  if (derived) identity.modelCode = ModelCharacterFromChipType(item.chipType, identity.modelCode);
  length = sizeof answer;
  if (card::GetKeyData(session->key, card::KeyDataItem::ChipVersion, answer, &length) ==
      kStatusSuccess)
    identity.chipVersion = ChipVersionFromItem4(answer, length, derived);

  length = sizeof answer;
  status = card::GetKeyData(session->key, card::KeyDataItem::ChipData, answer, &length);
  if (status != kStatusSuccess) return ResultOfStatus(status);
  const std::size_t fits = (kIdentityTextSize - 1) / 2;
  BinToHex(answer, length < fits ? length : fits, identity.chipDataHex);
  return 0;
}

std::uint32_t GetKeyIdentity(const KeySession* session, KeyIdentity* identity) {
  if (!session || !identity) return kInvalidArgument;
  *identity = session->identity;
  return 0;
}

void CloseKeySession(KeySession* session) {
  if (!session) return;
  MSP::CloseKey(session->key);
  delete session;
}

std::int32_t SendApdu(KeySession* session, const char* command, char* reply, std::uint32_t* sw) {
  if (!session || !command || !reply || !sw) return static_cast<std::int32_t>(kInvalidArgument);
  return MSP::XSendAPDU(session->key, command, reply, sw);
}

}  // namespace keydevice
