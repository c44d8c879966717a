// XSendAPDU with hostile answers, in plain and under secure messaging (the
// protected target, FUZZ_PROTECTED, caches a session key first: its answers
// are either raw bytes or a plaintext wrapped under that key, to reach the
// checks after decryption).
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "keydevice/apdu/ApduLimits.h"
#include "keydevice/apdu/KeyHandle.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/cache/SecretCache.h"
#include "keydevice/crypto/Des.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/keydevice_apdu/ScriptedTransport.h"

namespace {

using apdu_test::Bytes;

const char kSessionKeyText[] = "00112233445566778899AABBCCDDEEFF";

std::string DevicePath() {
  static const std::string path = "\\\\?\\hid#fuzz-apdu-" + std::to_string(getpid());
  return path;
}

#ifdef FUZZ_PROTECTED
// The key's wrapping: one leading byte, then 3DES-ECB (two-key) of the
// count, the plaintext and the padding.
Bytes Wrap(const Bytes& plain) {
  Bytes counted{static_cast<std::uint8_t>(plain.size() >> 8), static_cast<std::uint8_t>(plain.size())};
  counted.insert(counted.end(), plain.begin(), plain.end());
  if (counted.size() % 8 != 0) {
    counted.push_back(0x80);
    while (counted.size() % 8 != 0) counted.push_back(0x00);
  }
  Bytes out{0x01};
  unsigned char key[keydevice::kTdeaKeyBytes];
  for (int i = 0; i < keydevice::kTdeaKeyBytes; ++i) std::sscanf(kSessionKeyText + 2 * i, "%2hhx", &key[i]);
  keydevice::TdeaSubkeys subkeys;
  keydevice::TdeaExpandKey(key, &subkeys);
  for (std::size_t at = 0; at < counted.size(); at += 8) {
    unsigned char block[keydevice::kDesBlockBytes];
    keydevice::TdeaCryptBlock(subkeys, keydevice::DesDirection::Encrypt, counted.data() + at, block);
    out.insert(out.end(), block, block + 8);
  }
  return out;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  auto* transport = new apdu_test::ScriptedTransport(2, {DevicePath()});
  transport::TTSP* list[] = {transport};
  keydevice::MSP msp(list, 1);
  keydevice::KeyHandle* key = msp.OpenKey((DevicePath() + "02").c_str());
  if (!key) return 0;
#ifdef FUZZ_PROTECTED
  static bool cached = [] {
    char text[sizeof kSessionKeyText];
    std::memcpy(text, kSessionKeyText, sizeof text);
    return keydevice::CacheWrite(DevicePath().c_str(), reinterpret_cast<unsigned char*>(text), 32, 0) == 1;
  }();
  FUZZ_CHECK(cached);
  key->smState = keydevice::SM_ACTIVE;
#endif
  transport->responder = [&input](const Bytes&) {
    apdu_test::ScriptedAnswer answer;
    const std::uint8_t kind = input.Byte();
    answer.fails = kind == 0xFF;
#ifdef FUZZ_PROTECTED
    answer.bytes = (kind & 1) ? Wrap(input.LongPiece()) : input.LongPiece();
#else
    answer.bytes = input.LongPiece();
#endif
    return answer;
  };
  const char* commands[] = {"00A4000002ADF1", "0000000000", "00B00000FF", "8032000031"};
  while (!input.Empty()) {
    const char* command = commands[input.Byte() % 4];
    char reply[keydevice::kReplyTextCapacity];
    std::memset(reply, 'U', sizeof reply);
    reply[sizeof reply - 1] = '\0';
    std::uint32_t sw = 0x12345678;
    const std::int32_t result = keydevice::MSP::XSendAPDU(key, command, reply, &sw);
    FUZZ_CHECK(result >= -2 && result <= static_cast<std::int32_t>(keydevice::kMaxResponseBytes));
    if (result > 0) FUZZ_CHECK(std::strlen(reply) == 2 * static_cast<std::size_t>(result));
    FUZZ_CHECK(sw <= 0xFFFF || sw == 0x12345678);
  }
  keydevice::MSP::CloseKey(key);
  return 0;
}
