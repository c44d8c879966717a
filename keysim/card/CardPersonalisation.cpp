// EXTERNAL AUTHENTICATE, ERASE DF, SET TRANSPORT VALUE, CREATE FILE and
// WRITE KEY: the commands that rebuild the key's file system.
#include <openssl/crypto.h>

#include "keysim/card/Card.h"
#include "keysim/card/StatusWords.h"

namespace keysim {
namespace {

CardResponse Status(std::uint16_t sw) { return CardResponse{{}, sw}; }

constexpr std::size_t kKeyHeaderLength = 5;  // type, two access bytes, two attribute bytes

// CREATE FILE data: a directory's nine bytes and a DF name of 1 to 16
// bytes; an elementary or key file's eleven bytes.
constexpr std::size_t kDirectoryHeadLength = 9;
constexpr std::size_t kMaxDfNameLength = 16;
constexpr std::size_t kFileDescriptorLength = 11;

bool DescriptorLengthFits(std::uint8_t p1, std::size_t length) {
  if (p1 == 0x00 || p1 == 0x01) return length > kDirectoryHeadLength && length <= kDirectoryHeadLength + kMaxDfNameLength;
  return length == kFileDescriptorLength;
}

// The keys WRITE KEY installs: the value length each type takes, and the
// first attribute byte (0x55 for a PIN, 0x33 for a key).
constexpr std::uint8_t kKeyTypeBlank0 = 0x30;
constexpr std::uint8_t kKeyTypeBlank1 = 0x31;
constexpr std::uint8_t kPinAttribute = 0x55;
constexpr std::uint8_t kKeyAttribute = 0x33;

bool KnownKeyType(std::uint8_t type) {
  return type == kKeyTypePin || type == kKeyTypeMainKey || type == kKeyTypeApplication || type == kKeyTypeReload ||
         type == kKeyTypeBlank0 || type == kKeyTypeBlank1;
}

bool KeyValueFits(std::uint8_t type, std::size_t valueLength) {
  switch (type) {
    case kKeyTypePin: return valueLength == 8;
    case kKeyTypeMainKey:
    case kKeyTypeApplication:
    case kKeyTypeReload: return valueLength == 16;
    case kKeyTypeBlank0:
    case kKeyTypeBlank1: return valueLength == 8 || valueLength == 16;
    default: return false;
  }
}

}  // namespace

// 00 82 00 00 08: the card challenge under the master-file key (two-key
// 3DES). Passing it authorises erasing and rebuilding until the next reset.
CardResponse Card::ExternalAuthenticate(const CommandApdu& apdu, const std::optional<Bytes>& challenge) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (apdu.data.size() != 8) return Status(sw::kWrongLength);
  if (!challenge || challenge->size() != 8) return Status(sw::kNoChallenge);
  CardFile* keyFile = masterFile_ ? masterFile_->KeyFile() : nullptr;
  KeyRecord* key = keyFile ? keyFile->FindKey(kKeyTypeMainKey, 0) : nullptr;
  if (key == nullptr) return Status(sw::kDataNotFound);
  // The master-file key counts wrong proofs as a PIN counts wrong PINs.
  if (key->triesLeft == 0) return Status(sw::kPinBlocked);
  Bytes expected;
  bool match = crypto::DesEcb(key->value, *challenge, true, &expected) && expected.size() == 8 &&
               CRYPTO_memcmp(expected.data(), apdu.data.data(), 8) == 0;
  Wipe(&expected);
  masterFileAuthenticated_ = match;
  if (!match) return Status(WrongPin(key));
  if (key->triesLeft != options_.pinTryLimit) MarkDirty();
  key->triesLeft = options_.pinTryLimit;
  return Status(sw::kSuccess);
}

// 80 0E 00 00 00: with the master file current, the whole file system goes;
// otherwise the current directory's contents.
CardResponse Card::EraseDf(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!apdu.hasP3 || apdu.p3 != 0 || !apdu.data.empty()) return Status(sw::kWrongLength);
  if (!masterFileAuthenticated_) return Status(sw::kSecurityNotSatisfied);
  if (currentDf_ == nullptr || currentDf_ == masterFile_.get()) {
    masterFile_.reset();
    currentDf_ = nullptr;
  } else {
    currentDf_->children.clear();
  }
  currentEf_ = nullptr;
  MarkDirty();
  return Status(sw::kSuccess);
}

CardResponse Card::SetTransportValue(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!masterFileAuthenticated_) return Status(sw::kSecurityNotSatisfied);
  if (apdu.data.size() != 8) return Status(sw::kWrongLength);
  transportValue_ = apdu.data;
  MarkDirty();
  return Status(sw::kSuccess);
}

// P1 00: the master file; 01: a dedicated file under the current directory,
// which becomes current; 02: an elementary or key file in the current
// directory. An elementary file created again starts empty (a
// re-personalisation recreates its data files).
CardResponse Card::CreateFile(const CommandApdu& apdu) {
  if (!masterFileAuthenticated_ && !repersonalisationProven_) return Status(sw::kSecurityNotSatisfied);
  if (apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!DescriptorLengthFits(apdu.p1, apdu.data.size())) return Status(sw::kWrongLength);
  switch (apdu.p1) {
    case 0x00: {
      if (masterFile_) return Status(sw::kFileExists);
      auto file = MasterFileFromDescriptor(apdu.data);
      if (!file) return Status(sw::kWrongData);
      masterFile_ = std::move(file);
      currentDf_ = masterFile_.get();
      currentEf_ = nullptr;
      break;
    }
    case 0x01: {
      if (currentDf_ == nullptr) return Status(sw::kFileNotFound);
      auto file = DedicatedFileFromDescriptor(apdu.data);
      if (!file) return Status(sw::kWrongData);
      if (file->size > options_.maxDedicatedFileSize) return Status(sw::kNotEnoughMemory);
      if (currentDf_->Child(file->fid) != nullptr) return Status(sw::kFileExists);
      currentDf_ = currentDf_->Adopt(std::move(file));
      currentEf_ = nullptr;
      break;
    }
    case 0x02: {
      if (currentDf_ == nullptr) return Status(sw::kFileNotFound);
      auto file = ElementaryFileFromDescriptor(apdu.data);
      if (!file) return Status(sw::kWrongData);
      if (file->kind == FileKind::KeyFile) {
        if (currentDf_->KeyFile() != nullptr) return Status(sw::kFileExists);
        currentDf_->Adopt(std::move(file));
      } else {
        CardFile* existing = currentDf_->Child(file->fid);
        if (existing != nullptr && existing->kind != FileKind::ElementaryFile) return Status(sw::kFileExists);
        currentEf_ = currentDf_->Adopt(std::move(file));
      }
      break;
    }
    default:
      return Status(sw::kIncorrectP1P2);
  }
  MarkDirty();
  return Status(sw::kSuccess);
}

// 80 D4 01 id Lc: type, access (2), attributes (2), value, into the key file
// of the current directory. A PIN starts with its full try count.
CardResponse Card::WriteKey(const CommandApdu& apdu) {
  if (!masterFileAuthenticated_) return Status(sw::kSecurityNotSatisfied);
  if (apdu.p1 != 0x01) return Status(sw::kIncorrectP1P2);
  if (apdu.data.size() <= kKeyHeaderLength) return Status(sw::kWrongLength);
  const std::uint8_t type = apdu.data[0];
  if (!KnownKeyType(type)) return Status(sw::kWrongData);
  if (!KeyValueFits(type, apdu.data.size() - kKeyHeaderLength)) return Status(sw::kWrongLength);
  if (apdu.data[3] != (type == kKeyTypePin ? kPinAttribute : kKeyAttribute)) return Status(sw::kWrongData);
  if (type == kKeyTypePin && apdu.p2 > 1) return Status(sw::kIncorrectP1P2);
  CardFile* keyFile = currentDf_ ? currentDf_->KeyFile() : nullptr;
  if (keyFile == nullptr) return Status(sw::kFileNotFound);
  KeyRecord record;
  record.type = apdu.data[0];
  record.id = apdu.p2;
  record.access[0] = apdu.data[1];
  record.access[1] = apdu.data[2];
  record.attributes[0] = apdu.data[3];
  record.attributes[1] = apdu.data[4];
  record.value.assign(apdu.data.begin() + kKeyHeaderLength, apdu.data.end());
  if (record.type == kKeyTypePin || record.type == kKeyTypeMainKey) record.triesLeft = options_.pinTryLimit;
  if (KeyRecord* existing = keyFile->FindKey(record.type, record.id)) {
    Wipe(&existing->value);
    *existing = std::move(record);
  } else {
    keyFile->keys.push_back(std::move(record));
  }
  MarkDirty();
  return Status(sw::kSuccess);
}

}  // namespace keysim
