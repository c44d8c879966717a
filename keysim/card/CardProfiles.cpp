#include "keysim/card/CardProfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "keysim/card/KeyValues.h"

namespace keysim {
namespace {

struct NamedProfile {
  Profile profile;
  const char* name;
};

constexpr NamedProfile kProfiles[] = {
    {Profile::Personalised, "personalised"},
    {Profile::InitialPin, "initial-pin"},
    {Profile::OlderChip, "older-chip"},
    {Profile::Blank, "blank"},
    {Profile::LockedPin, "locked-pin"},
    {Profile::NoSecureMessaging, "no-sm"},
    {Profile::ForeignIssuer, "foreign"},
    {Profile::ApplicationRefused, "app-refused"},
};

template <std::size_t N>
Bytes FromArray(const std::uint8_t (&bytes)[N]) {
  return Bytes(bytes, bytes + N);
}

Bytes Text(const char* text) { return Bytes(text, text + std::strlen(text)); }

KeyRecord Key(std::uint8_t type, std::uint8_t id, std::uint16_t access, std::uint16_t attributes, Bytes value) {
  KeyRecord key;
  key.type = type;
  key.id = id;
  key.access[0] = static_cast<std::uint8_t>(access >> 8);
  key.access[1] = static_cast<std::uint8_t>(access & 0xFF);
  key.attributes[0] = static_cast<std::uint8_t>(attributes >> 8);
  key.attributes[1] = static_cast<std::uint8_t>(attributes & 0xFF);
  key.value = std::move(value);
  return key;
}

std::unique_ptr<CardFile> MasterFileWithKey(const Bytes& masterFileKey, std::uint8_t tryLimit) {
  auto mf = MasterFileFromDescriptor(Concat(HexBytes("3F002F00F2F201FFFF"), Text("1PAY.SYS.DDF01")));
  CardFile* keyFile = mf->Adopt(ElementaryFileFromDescriptor(HexBytes("1E00000100F0EF011000FF")));
  KeyRecord key = Key(kKeyTypeMainKey, 0x00, 0xF0F0, 0x3302,
                      masterFileKey.empty() ? FromArray(values::kMasterFileKey) : masterFileKey);
  key.triesLeft = tryLimit;
  keyFile->keys.push_back(std::move(key));
  return mf;
}

std::unique_ptr<CardFile> Ef(const char* descriptorHex) { return ElementaryFileFromDescriptor(HexBytes(descriptorHex)); }

Bytes IssuerLabelFile(const std::string& label) {
  Bytes content{0x00, 0x00, 0x03, 0x00, static_cast<std::uint8_t>(label.size())};
  content.insert(content.end(), label.begin(), label.end());
  content.resize(76, 0xFF);
  return content;
}

struct Layout {
  std::string issuerLabel;
  std::string userPin;
  std::string secondPin;
  Bytes masterFileKey;
  bool macForm = true;  // file 00EF present
  bool pinChanged = false;
  Bytes chipSerial;
};

std::unique_ptr<CardFile> PersonalisedFileSystem(const Layout& layout, std::uint8_t tryLimit) {
  auto mf = MasterFileWithKey(layout.masterFileKey, tryLimit);
  CardFile* app = mf->Adopt(DedicatedFileFromDescriptor(Concat(HexBytes("ADF1F000F1F18001FF"), Text("ZKKEY"))));
  CardFile* keys = app->Adopt(ElementaryFileFromDescriptor(HexBytes("1E00000800F0EF00FF00FF")));
  keys->keys.push_back(Key(kKeyTypeMainKey, 0x00, 0xF0F3, 0x3300, FromArray(values::kApplicationMainKey)));
  KeyRecord second = Key(kKeyTypePin, 0x01, 0xF0EF, 0x5503, PinVerificationValue(layout.secondPin, layout.macForm));
  second.triesLeft = tryLimit;
  keys->keys.push_back(std::move(second));
  KeyRecord user = Key(kKeyTypePin, 0x00, 0xF0EF, 0x5501, PinVerificationValue(layout.userPin, layout.macForm));
  user.triesLeft = tryLimit;
  user.changed = layout.pinChanged;
  keys->keys.push_back(std::move(user));
  keys->keys.push_back(Key(kKeyTypeApplication, 0x00, 0xF0EF, 0x3301, FromArray(values::kApplicationKey)));
  keys->keys.push_back(Key(kKeyTypeReload, 0x00, 0x3333, 0x3301, FromArray(values::kReloadKey)));
  const std::pair<std::uint8_t, std::uint16_t> blanks[] = {{0x11, 0x3300}, {0x12, 0x3310}, {0x13, 0x3330},
                                                           {0x14, 0x3305}, {0x15, 0x3306}};
  for (const auto& [id, attributes] : blanks) {
    const Bytes blank = id == 0x11 ? FromArray(values::kBlankKey8) : FromArray(values::kBlankKey16);
    keys->keys.push_back(Key(0x30, id, 0xF0F0, attributes, blank));
    keys->keys.push_back(Key(0x31, id, 0xF0F0, attributes, blank));
  }

  CardFile* ef1 = app->Adopt(Ef("000001004CF0F1010000FF"));
  ef1->content = IssuerLabelFile(layout.issuerLabel);
  CardFile* ef2 = app->Adopt(Ef("0000020474F0F1020000FF"));
  std::fill(ef2->content.begin(), ef2->content.begin() + 76, 0xFF);
  CardFile* ef3 = app->Adopt(Ef("00000300A0F0F1030000FF"));
  ef3->content = TokenInformationBlock("Cobaltrix Key 1.2", layout.chipSerial);
  CardFile* ef4 = app->Adopt(Ef("0000040004F0F1040000FF"));
  ef4->content = {0x00, 0x07, 0x00, 0x00};
  app->Adopt(Ef("00000500201133050000FF"));
  CardFile* ef6 = app->Adopt(Ef("0000060020F0F00600FFFF"));
  ef6->content[0] = layout.pinChanged ? 0x01 : 0x00;
  if (layout.macForm) app->Adopt(Ef("0000EF0010F0F10F0000FF"));
  return mf;
}

void PutLe32(Bytes* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutText(Bytes* out, const std::string& text, std::size_t size) {
  Bytes field(size, 0x00);
  std::copy_n(text.begin(), std::min(size, text.size()), field.begin());
  out->insert(out->end(), field.begin(), field.end());
}

}  // namespace

bool ProfileFromName(std::string_view name, Profile* profile) {
  for (const auto& entry : kProfiles) {
    if (name == entry.name) {
      *profile = entry.profile;
      return true;
    }
  }
  return false;
}

const char* ProfileName(Profile profile) {
  for (const auto& entry : kProfiles)
    if (entry.profile == profile) return entry.name;
  return "?";
}

Bytes PinVerificationValue(const std::string& pin, bool macForm) {
  Bytes block = crypto::PinBlock(FromArray(values::kPinBlockKey),
                                 reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size());
  if (macForm) return block;
  Bytes ascii = crypto::AsciiPinBlock(block);
  Wipe(&block);
  return ascii;
}

Bytes TokenInformationBlock(const std::string& label, const Bytes& chipSerial) {
  Bytes block;
  PutText(&block, label, 32);
  PutText(&block, "ZK", 32);
  PutText(&block, values::kTokenModel, 16);
  std::string serial = ToHex(chipSerial).substr(0, 16);
  PutText(&block, serial, 16);
  for (std::uint32_t value : {0x0000040Du, 10u, 0u, 5u, 0u, 8u, 1u, 2560u, 0u, 2560u, 0u}) PutLe32(&block, value);
  block.insert(block.end(), {1, 0, 1, 0});
  block.resize(160, 0x00);
  return block;
}

void LoadProfile(Profile profile, const ProfileSettings& settings, Card* card) {
  const bool older = profile == Profile::OlderChip || profile == Profile::Blank;
  CardIdentity& identity = card->Identity();
  identity = CardIdentity{};
  identity.chipType = older ? 0x0140 : 0x0150;
  identity.chipVersion = older ? 0x20 : 0x50;
  identity.chipSerial = {0x5A, 0x4B, 0x24, 0x01, 0x00, 0x00,
                         static_cast<std::uint8_t>(settings.index >> 8), static_cast<std::uint8_t>(settings.index & 0xFF)};
  if (!settings.serialNumber.empty()) {
    identity.serialNumber = settings.serialNumber;
  } else {
    char serial[32];
    std::snprintf(serial, sizeof serial, "ZKQJ24%011u", settings.index);
    identity.serialNumber = serial;
  }
  identity.chipData = {0x43, 0x48, 0x49, 0x50, 0x00, 0x01, static_cast<std::uint8_t>(settings.index >> 8),
                       static_cast<std::uint8_t>(settings.index & 0xFF)};

  CardOptions& options = card->Options();
  options = CardOptions{};
  if (profile == Profile::NoSecureMessaging) options.sm = SmSupport::None;
  if (profile == Profile::ApplicationRefused) options.applicationStatus = sw::kConditionsNotSatisfied;

  if (profile == Profile::Blank) {
    card->SetMasterFile(MasterFileWithKey(settings.masterFileKey, options.pinTryLimit));
    card->SetTransportValue(FromArray(values::kTransportValue));
    return;
  }
  Layout layout;
  layout.issuerLabel = !settings.issuerLabel.empty() ? settings.issuerLabel
                       : profile == Profile::ForeignIssuer ? "OTHERBANK"
                                                           : values::kIssuerLabel;
  const bool initial = profile == Profile::InitialPin;
  layout.userPin = !settings.userPin.empty() ? settings.userPin
                   : initial                 ? values::kInitialPin
                                             : values::kChangedUserPin;
  layout.pinChanged = settings.pinChanged.value_or(!initial);
  layout.secondPin = settings.secondPin.empty() ? values::kSecondPin : settings.secondPin;
  layout.masterFileKey = settings.masterFileKey;
  layout.macForm = !older;
  layout.chipSerial = identity.chipSerial;
  card->SetMasterFile(PersonalisedFileSystem(layout, options.pinTryLimit));
  card->SetTransportValue(FromArray(values::kTransportValue));
  if (profile == Profile::LockedPin) card->FindPin(0)->triesLeft = 0;
}

}  // namespace keysim
