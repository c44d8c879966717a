// The full personalisation of an older chip: authenticate with the
// master-file key, erase, rebuild the master file and the application with
// their keys and files, write the labels and the token information block,
// and move the user PIN from the default PIN to the new one.
#include <cstdio>
#include <cstring>

#include "common/platform/Platform.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/card/CardCommands.h"
#include "keydevice/crypto/CipherHex.h"
#include "keydevice/personalise/PersonalisationScripts.h"
#include "keydevice/personalise/PersonalisationValues.h"
#include "keydevice/personalise/ScriptSteps.h"
#include "keydevice/personalise/TokenInformation.h"
#include "keydevice/pin/CardChallenge.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"

namespace keydevice::personalise {
namespace {

constexpr char kIssuerLabel[] = "QJBANK";
constexpr std::size_t kLabelFileBytes = 76;

// Descriptors of CREATE FILE, in hex.
constexpr char kMasterFileHead[] = "3F002F00F2F201FFFF";
constexpr char kMasterFileName[] = "1PAY.SYS.DDF01";
constexpr char kMasterKeyFile[] = "1E00000100F0EF011000FF";
constexpr char kApplicationHeadLarge[] = "ADF1F000F1F18001FF";
// A chip without room for F000 takes the application at 7800.
constexpr char kApplicationHeadSmall[] = "ADF17800F1F18001FF";
constexpr char kApplicationName[] = "ZKKEY";
constexpr char kApplicationKeyFile[] = "1E00000800F0EF00FF00FF";
constexpr const char* kElementaryFiles[] = {
    "000001004CF0F1010000FF", "0000020474F0F1020000FF", "00000300A0F0F1030000FF",
    "0000040004F0F1040000FF", "00000500201133050000FF", "0000060020F0F00600FFFF",
};

// WRITE KEY 2 to 16 into the application's key file: P2, then type,
// access (2) and attributes (2), then the value.
struct KeyToWrite {
  const char* step;
  unsigned p2;
  const char* header;
  const unsigned char* value;
  std::size_t length;
};
constexpr KeyToWrite kApplicationKeys[] = {
    {"WRITE KEY 2", 0x00, "39F0F33300", kApplicationMainKey, sizeof kApplicationMainKey},
    {"WRITE KEY 3", 0x01, "3AF0EF5503", kSecondPinVerificationValue,
     sizeof kSecondPinVerificationValue},
    {"WRITE KEY 4", 0x00, "3AF0EF5501", kUserPinVerificationValue,
     sizeof kUserPinVerificationValue},
    {"WRITE KEY 5", 0x00, "36F0EF3301", kApplicationKey, sizeof kApplicationKey},
    {"WRITE KEY 6", 0x00, "3833333301", kReloadKey, sizeof kReloadKey},
    {"WRITE KEY 7", 0x11, "30F0F03300", kBlankKey8, sizeof kBlankKey8},
    {"WRITE KEY 8", 0x11, "31F0F03300", kBlankKey8, sizeof kBlankKey8},
    {"WRITE KEY 9", 0x12, "30F0F03310", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 10", 0x12, "31F0F03310", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 11", 0x13, "30F0F03330", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 12", 0x13, "31F0F03330", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 13", 0x14, "30F0F03305", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 14", 0x14, "31F0F03305", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 15", 0x15, "30F0F03306", kBlankKey16, sizeof kBlankKey16},
    {"WRITE KEY 16", 0x15, "31F0F03306", kBlankKey16, sizeof kBlankKey16},
};

constexpr std::size_t kKeyHeaderBytes = 5;
constexpr std::size_t kMaxKeyBytes = 16;

// Hex text of a key or PIN value (at most kMaxKeyBytes), wiped when it goes.
struct SecretHex {
  char text[2 * kMaxKeyBytes + 1] = {};
  SecretHex(const unsigned char* bytes, std::size_t length) {
    if (length <= kMaxKeyBytes) BinToHex(bytes, length, text);
  }
  ~SecretHex() { platform::SecureWipe(text, sizeof text); }
};

// A text's characters in hex.
void TextHex(const char* text, char* output) {
  BinToHex(reinterpret_cast<const unsigned char*>(text), std::strlen(text), output);
}

// GET CHALLENGE, encrypted under the master-file key, as EXTERNAL
// AUTHENTICATE.
bool Authenticate(ScriptSteps& steps) {
  char challenge[kPinBlockTextCapacity];
  const std::uint32_t status = FetchChallenge(steps.Session()->key, challenge);
  if (status != kStatusSuccess) {
    steps.Failed("GET CHALLENGE", status);
    return false;
  }
  const SecretHex key(kMasterFileKey, sizeof kMasterFileKey);
  char proof[kPinBlockTextCapacity] = {};
  if (!EncryptBlock(key.text, challenge, proof)) {
    steps.Failed("EXTERNAL AUTHENTICATE", kInvalidArgument);
    return false;
  }
  const bool authenticated = steps.Step("EXTERNAL AUTHENTICATE", "0082000008%s", proof);
  platform::SecureWipe(proof, sizeof proof);
  return authenticated;
}

bool WriteKey(ScriptSteps& steps, const char* step, unsigned p2, const char* header,
              const unsigned char* value, std::size_t length) {
  const SecretHex valueHex(value, length);
  return steps.Step(step, "80D401%02X%02X%s%s", p2, static_cast<unsigned>(kKeyHeaderBytes + length),
                    header, valueHex.text);
}

// CREATE FILE of a directory: its head, then its name's characters. Unless
// judged, only a failed exchange stops the script and the caller reads the
// status.
bool CreateDirectory(ScriptSteps& steps, const char* step, unsigned p1, const char* head,
                     const char* name, bool judged = true) {
  char nameHex[2 * 16 + 1];
  TextHex(name, nameHex);
  const unsigned lc = static_cast<unsigned>(std::strlen(head) / 2 + std::strlen(name));
  return judged ? steps.Step(step, "80E0%02X00%02X%s%s", p1, lc, head, nameHex)
                : steps.Answered(step, "80E0%02X00%02X%s%s", p1, lc, head, nameHex);
}

bool CreateFile(ScriptSteps& steps, const char* step, const char* descriptor) {
  return steps.Step(step, "80E002000B%s", descriptor);
}

// Master file, its key file and key; the application (at the smaller size
// when the chip refuses the larger), its key file and keys 2 to 16.
bool BuildFileSystem(ScriptSteps& steps) {
  if (!CreateDirectory(steps, "CREATE FILE 3F00", 0x00, kMasterFileHead, kMasterFileName) ||
      !CreateFile(steps, "CREATE FILE master key file", kMasterKeyFile) ||
      !WriteKey(steps, "WRITE KEY 1", 0x00, "39F0F03302", kMasterFileKey, sizeof kMasterFileKey))
    return false;
  if (!CreateDirectory(steps, "CREATE FILE ADF1", 0x01, kApplicationHeadLarge, kApplicationName,
                       false))
    return false;
  if (steps.Status() != kStatusSuccess && !CreateDirectory(steps, "CREATE FILE ADF1 7800", 0x01,
                                                           kApplicationHeadSmall, kApplicationName))
    return false;
  steps.Send("00A4000002ADF1");
  if (!CreateFile(steps, "CREATE FILE application key file", kApplicationKeyFile)) return false;
  for (const KeyToWrite& key : kApplicationKeys)
    if (!WriteKey(steps, key.step, key.p2, key.header, key.value, key.length)) return false;
  char step[32];
  for (std::size_t i = 0; i < sizeof kElementaryFiles / sizeof *kElementaryFiles; ++i) {
    std::snprintf(step, sizeof step, "CREATE FILE %04X", static_cast<unsigned>(i + 1));
    if (!CreateFile(steps, step, kElementaryFiles[i])) return false;
  }
  return true;
}

// EF 0001: 00 00 03 00, the label's length and the label, then 0xFF.
// EF 0002: 76 bytes 0xFF.
bool WriteLabelFiles(ScriptSteps& steps) {
  unsigned char label[kLabelFileBytes];
  std::memset(label, 0xFF, sizeof label);
  const std::size_t length = sizeof kIssuerLabel - 1;
  const unsigned char head[] = {0x00, 0x00, 0x03, 0x00, static_cast<unsigned char>(length)};
  std::memcpy(label, head, sizeof head);
  std::memcpy(label + sizeof head, kIssuerLabel, length);
  char labelHex[2 * kLabelFileBytes + 1];
  BinToHex(label, sizeof label, labelHex);
  if (!steps.Step("UPDATE BINARY 0001", "00D681004C%s", labelHex)) return false;
  std::memset(label, 0xFF, sizeof label);
  BinToHex(label, sizeof label, labelHex);
  return steps.Step("UPDATE BINARY 0002", "00D682004C%s", labelHex);
}

// GET KEY DATA item 0 with Le 0x1E; a key that does not answer 0x9000 is
// asked once more with its SW2 as Le. Its hex digits 20 to 35 are the
// block's serial number.
bool WriteTokenInformation(ScriptSteps& steps, const char* tokenLabel) {
  if (!steps.Answered("GET KEY DATA", "803200001E")) return false;
  if (steps.Status() != kStatusSuccess &&
      !steps.Step("GET KEY DATA", "80320000%02X", static_cast<unsigned>(steps.Status() & 0xFF)))
    return false;
  char serial[kTokenSerialDigits + 1];
  unsigned char block[kTokenInformationBytes];
  if (!TokenSerialFromIdentityText(steps.Reply(), serial) ||
      !BuildTokenInformation(tokenLabel, serial, block)) {
    steps.Failed("token information", kInvalidArgument);
    return false;
  }
  char blockHex[2 * kTokenInformationBytes + 1];
  BinToHex(block, sizeof block, blockHex);
  return steps.Step("UPDATE BINARY 0003", "00D68300A0%s", blockHex) &&
         steps.Step("UPDATE BINARY 0004", "00D684000400070000");
}

bool RunScript(ScriptSteps& steps, const unsigned char* newPin, std::size_t newPinLength,
               const char* tokenLabel) {
  // The raw reset forgets selections and authentications of earlier calls.
  if (!steps.Step("reset", "0000000000") || !Authenticate(steps)) return false;
  steps.Send("00A40000023F00");
  if (!steps.Step("ERASE DF", "800E000000")) return false;
  {
    const SecretHex transport(kTransportValue, sizeof kTransportValue);
    if (!steps.Step("SET TRANSPORT VALUE", "802A000008%s", transport.text)) return false;
  }
  if (!BuildFileSystem(steps) || !WriteLabelFiles(steps) ||
      !WriteTokenInformation(steps, tokenLabel))
    return false;
  // ChangePin takes the key lock again on this thread.
  const std::uint32_t changed = ChangePin(steps.Session(), 1, card::kUserPin,
                                          reinterpret_cast<const unsigned char*>(kDefaultUserPin),
                                          sizeof kDefaultUserPin - 1, newPin, newPinLength);
  if (changed != 0) steps.Failed("CHANGE PIN", changed);
  return changed == 0;
}

}  // namespace

std::uint32_t FullPersonalise(KeySession* session, const unsigned char* newPin,
                              std::size_t newPinLength, const char* tokenLabel) {
  if (!session || !session->key || !newPin || newPinLength == 0) return 0;
  // Held from the first command to the last; without it in time the script
  // goes on.
  KeyLockHandle lock = LockKey(session, KeyLockTimeoutMs());
  bool done = false;
  {
    ScriptSteps steps(session, "FullPersonalise");
    done = RunScript(steps, newPin, newPinLength, tokenLabel);
  }
  UnlockKey(lock);
  return done ? 1 : 0;
}

}  // namespace keydevice::personalise
