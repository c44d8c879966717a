// A hostile key opened as the bank's key: the label check, the opening with
// its identity items, and the file and PIN-status builders, every answer
// (data and status word) taken from the input. Covers the SELECT control
// information and GET RESPONSE chains, item 0 and item 4, the label file and
// GET FILE INFO.
#include <cstring>
#include <string>
#include <unistd.h>

#include "common/AllowedLabels.h"
#include "keydevice/apdu/KeyResults.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/pin/KeyFiles.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/keydevice_apdu/ScriptedTransport.h"

namespace {

std::string DevicePath() {
  static const std::string path = "\\\\?\\hid#fuzz-session-" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool labelsSet = [] {
    SetDefaultAllowedLabels();
    return true;
  }();
  (void)labelsSet;
  fuzz::FuzzInput input(data, size);
  auto* transport = new apdu_test::ScriptedTransport(2, {DevicePath()});
  transport::TTSP* list[] = {transport};
  keydevice::MSP msp(list, 1);
  keydevice::InstallProcessMsp(&msp);
  // Each answer: data bytes of the input, then two status-word bytes; an
  // exhausted input answers 0x6F00 (no transport failure loops forever).
  transport->responder = [&input](const apdu_test::Bytes&) {
    apdu_test::ScriptedAnswer answer;
    if (input.Empty()) {
      answer.bytes = {0x6F, 0x00};
      return answer;
    }
    answer.bytes = input.Piece();
    answer.bytes.push_back(input.Byte());
    answer.bytes.push_back(input.Byte());
    return answer;
  };

  const std::string name = DevicePath() + "02";
  keydevice::CheckKeyLabel(name.c_str());
  keydevice::KeySession* session = nullptr;
  const std::uint32_t opened = keydevice::OpenKeySession(name.c_str(), &session);
  // The contract: 0 and a session, or an error and none.
  FUZZ_CHECK((opened == 0) == (session != nullptr));
  if (session) {
    const keydevice::KeyIdentity& identity = session->identity;
    for (const char* text : {identity.chipSerialHex, identity.serialNumber, identity.chipDataHex,
                             identity.tokenLabel, identity.issuerLabel})
      FUZZ_CHECK(strnlen(text, keydevice::kIdentityTextSize) < keydevice::kIdentityTextSize);
    unsigned char buffer[600];
    std::uint32_t length = sizeof buffer;
    keydevice::ReadKeyFile(session, 0x0002, 0, buffer, &length);
    FUZZ_CHECK(length <= sizeof buffer);
    unsigned char status[256];
    std::uint32_t statusLength = sizeof status;
    keydevice::GetPinInfo(session, 0, status, &statusLength);
    FUZZ_CHECK(statusLength <= sizeof status);
    const unsigned char write[4] = {1, 2, 3, 4};
    length = sizeof write;
    keydevice::WriteKeyFile(session, 0x0006, 0, write, &length);
    FUZZ_CHECK(length <= sizeof write);
    keydevice::CloseKeySession(session);
  }
  keydevice::InstallProcessMsp(nullptr);
  return 0;
}
