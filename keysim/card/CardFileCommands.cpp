// SELECT, READ BINARY, UPDATE BINARY, GET RESPONSE and GET FILE INFO.
#include <algorithm>

#include "keysim/card/Card.h"
#include "keysim/card/StatusWords.h"

namespace keysim {
namespace {

CardResponse Status(std::uint16_t sw) { return CardResponse{{}, sw}; }

constexpr std::uint8_t kFreeAccess = 0xF0;
constexpr std::uint8_t kNeverAccess = 0xEF;
constexpr std::uint8_t kNoAccess = 0xFF;
constexpr std::uint8_t kUserPinAccess = 0xF1;
constexpr std::uint8_t kUserPinAccessAlt = 0x11;

// A length byte of 0 stands for 256.
std::size_t ExpectedLength(std::uint8_t le) { return le == 0 ? 256 : le; }

// Answers data of a fixed length to a command whose Le must match it.
CardResponse FixedLength(const CommandApdu& apdu, Bytes data) {
  if (!apdu.hasP3 || !apdu.data.empty()) return Status(sw::kWrongLength);
  if (apdu.p3 != data.size()) return Status(sw::WrongLe(static_cast<std::uint8_t>(data.size())));
  return CardResponse{std::move(data), sw::kSuccess};
}

}  // namespace

// Access bytes: F0 always; EF and FF never; F1 and 11 the user PIN (a
// proven re-personalisation verified it too); any other the master-file
// authentication.
bool Card::ConditionMet(std::uint8_t condition) const {
  switch (condition) {
    case kFreeAccess: return true;
    case kNeverAccess:
    case kNoAccess: return false;
    case kUserPinAccess:
    case kUserPinAccessAlt: return pinVerified_[0] || masterFileAuthenticated_;
    default: return masterFileAuthenticated_;
  }
}

// Directories answer 0x61xx with their control information waiting; files
// answer 0x9000. The search covers the current directory, its children and
// its siblings.
CardResponse Card::Select(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (apdu.data.size() != 2) return Status(sw::kWrongLength);
  std::uint16_t fid = ReadU16(apdu.data.data());
  CardFile* target = nullptr;
  if (fid == kMasterFileId) {
    target = masterFile_.get();
  } else if (currentDf_ != nullptr) {
    if (currentDf_->fid == fid && currentDf_->kind == FileKind::DedicatedFile) target = currentDf_;
    if (target == nullptr) target = currentDf_->Child(fid);
    if (target == nullptr && currentDf_->parent != nullptr) target = currentDf_->parent->Child(fid);
  }
  if (target == nullptr) return Status(sw::kFileNotFound);
  if (target->IsDirectory()) {
    if (target->fid == kApplicationId && options_.applicationStatus != sw::kSuccess)
      return Status(options_.applicationStatus);
    // The PINs and a re-personalisation belong to the directory left; the
    // master-file authentication covers the whole card.
    if (target != currentDf_) {
      pinVerified_ = {false, false};
      repersonalising_ = false;
      repersonalisationProven_ = false;
    }
    currentDf_ = target;
    currentEf_ = nullptr;
    Bytes fci = ControlInformation(*target);
    std::uint8_t length = static_cast<std::uint8_t>(fci.size());
    waitingResponse_ = std::move(fci);
    return Status(sw::BytesWaiting(length));
  }
  currentEf_ = target;
  return Status(sw::kSuccess);
}

// P1 bit 8 set: short file identifier in P1, offset in P2; otherwise the
// current file at the 15-bit offset P1 P2.
CardFile* Card::LocateEf(const CommandApdu& apdu, std::uint16_t* offset, std::uint16_t* status) {
  CardFile* file = nullptr;
  if (apdu.p1 & 0x80) {
    if (apdu.p1 & 0x60) {
      *status = sw::kIncorrectP1P2;
      return nullptr;
    }
    file = currentDf_ ? currentDf_->ChildBySfi(apdu.p1 & 0x1F) : nullptr;
    if (file == nullptr) {
      *status = sw::kFileNotFound;
      return nullptr;
    }
    currentEf_ = file;
    *offset = apdu.p2;
  } else {
    file = currentEf_;
    if (file == nullptr) {
      *status = sw::kCommandNotAllowed;
      return nullptr;
    }
    *offset = static_cast<std::uint16_t>(apdu.p1 << 8 | apdu.p2);
  }
  if (file->kind != FileKind::ElementaryFile) {
    *status = sw::kSecurityNotSatisfied;  // key files are never read or written
    return nullptr;
  }
  return file;
}

CardResponse Card::ReadBinary(const CommandApdu& apdu) {
  if (!apdu.hasP3 || !apdu.data.empty()) return Status(sw::kWrongLength);
  std::uint16_t offset = 0;
  std::uint16_t status = 0;
  CardFile* file = LocateEf(apdu, &offset, &status);
  if (file == nullptr) return Status(status);
  if (!ConditionMet(file->access[0])) return Status(sw::kSecurityNotSatisfied);
  if (offset >= file->content.size()) return Status(sw::kWrongOffset);
  std::size_t wanted = ExpectedLength(apdu.p3);
  std::size_t count = std::min(wanted, file->content.size() - offset);
  CardResponse response;
  response.data.assign(file->content.begin() + offset, file->content.begin() + offset + count);
  response.sw = count < wanted ? sw::kEndOfFileReached : sw::kSuccess;
  return response;
}

CardResponse Card::UpdateBinary(const CommandApdu& apdu) {
  if (apdu.data.empty()) return Status(sw::kWrongLength);
  std::uint16_t offset = 0;
  std::uint16_t status = 0;
  CardFile* file = LocateEf(apdu, &offset, &status);
  if (file == nullptr) return Status(status);
  if (!ConditionMet(file->access[1])) return Status(sw::kSecurityNotSatisfied);
  if (static_cast<std::size_t>(offset) + apdu.data.size() > file->content.size()) return Status(sw::kWrongOffset);
  std::copy(apdu.data.begin(), apdu.data.end(), file->content.begin() + offset);
  MarkDirty();
  return Status(sw::kSuccess);
}

CardResponse Card::GetResponse(const CommandApdu& apdu, std::optional<Bytes> waiting) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!waiting) return Status(sw::kCommandNotAllowed);
  if (!apdu.hasP3 || !apdu.data.empty()) {
    waitingResponse_ = std::move(waiting);
    return Status(sw::kWrongLength);
  }
  std::size_t wanted = ExpectedLength(apdu.p3);
  if (wanted > waiting->size()) {
    std::uint8_t right = static_cast<std::uint8_t>(waiting->size());
    waitingResponse_ = std::move(waiting);
    return Status(sw::WrongLe(right));
  }
  CardResponse response;
  response.data.assign(waiting->begin(), waiting->begin() + wanted);
  if (wanted < waiting->size()) {
    Bytes rest(waiting->begin() + wanted, waiting->end());
    response.sw = sw::BytesWaiting(static_cast<std::uint8_t>(rest.size()));
    waitingResponse_ = std::move(rest);
  } else {
    response.sw = sw::kSuccess;
  }
  return response;
}

// P1 00: the current directory; 01: the current file; 3B: the
// authentication item of a re-personalisation. Twelve bytes: file ID, size,
// bytes used (directories) or size again (files), then type, the two access
// bytes, the short file identifier and two zero bytes.
CardResponse Card::GetFileInfo(const CommandApdu& apdu) {
  if (apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (apdu.p1 == 0x3B) {
    // The verification value of the user PIN, as the DES key with which the
    // host proves it may re-personalise; only after CONFIRM.
    if (!repersonalising_) return Status(sw::kSecurityNotSatisfied);
    KeyRecord* pin = PinInScope(0);
    if (pin == nullptr) return Status(sw::kDataNotFound);
    return FixedLength(apdu, pin->value);
  }
  CardFile* file = nullptr;
  if (apdu.p1 == 0x00) {
    file = currentDf_;
  } else if (apdu.p1 == 0x01) {
    file = currentEf_;
  } else {
    return Status(sw::kIncorrectP1P2);
  }
  if (file == nullptr) return Status(sw::kCommandNotAllowed);
  Bytes info;
  AppendU16(&info, file->fid);
  AppendU16(&info, file->size);
  if (file->IsDirectory()) {
    std::size_t used = 0;
    for (const auto& child : file->children) used += child->size;
    AppendU16(&info, static_cast<std::uint16_t>(std::min<std::size_t>(used, 0xFFFF)));
  } else {
    AppendU16(&info, file->size);
  }
  info.push_back(file->descriptor.empty() ? 0x00 : file->descriptor[0]);
  info.push_back(file->access[0]);
  info.push_back(file->access[1]);
  info.push_back(file->sfi);
  info.push_back(0x00);
  info.push_back(0x00);
  return FixedLength(apdu, std::move(info));
}

CardResponse Card::GetKeyData(const CommandApdu& apdu) {
  if (apdu.p1 != 0) return Status(sw::kIncorrectP1P2);
  switch (apdu.p2) {
    case 0: {
      Bytes item = identity_.Item0();
      if (options_.shortItem0 && apdu.hasP3 && apdu.data.empty() && apdu.p3 != 0 && apdu.p3 < item.size()) {
        item.resize(apdu.p3);
        return CardResponse{std::move(item), sw::kSuccess};
      }
      return FixedLength(apdu, std::move(item));
    }
    case 1: return FixedLength(apdu, identity_.Item1());
    case 4: return FixedLength(apdu, identity_.Item4());
    default: return Status(sw::kDataNotFound);
  }
}

CardResponse Card::GetChallenge(const CommandApdu& apdu) {
  if (apdu.p1 != 0 || apdu.p2 != 0) return Status(sw::kIncorrectP1P2);
  if (!apdu.hasP3 || !apdu.data.empty() || apdu.p3 == 0 || apdu.p3 > 32) return Status(sw::kWrongLength);
  Bytes challenge;
  crypto::RandomBytes(apdu.p3, &challenge);
  challenge_ = challenge;
  return CardResponse{std::move(challenge), sw::kSuccess};
}

}  // namespace keysim
