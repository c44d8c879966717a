// The re-personalisation of newer chips against simulated keys: after the
// second PIN and CONFIRM, files 0002 to 0004 are recreated and written; the
// key's buttons decide what CONFIRM answers.
#include <gtest/gtest.h>

#include <string>

#include "PersonalisationFixture.h"
#include "keydevice/personalise/PersonalisationScripts.h"
#include "keydevice/personalise/PersonalisationValues.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyLock.h"

namespace personalise_test {
namespace {

namespace values = keydevice::personalise;
using keysim::Profile;

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

class RepersonaliseTest : public PersonalisationTest {
 protected:
  std::uint32_t VerifySecondPin() {
    // Verifies the second PIN (six bytes); 0 means it was accepted. Repersonalise needs this
    // before CONFIRM, as WithoutTheSecondPinConfirmIsRefused shows.
    return keydevice::VerifyPin(session, 1, 1, Bytes(values::kSecondPin), 6);
  }
  std::string Content(unsigned fid, std::size_t digits) {
    // Reads the state afresh on each call. It returns "missing" when the application has no such
    // file, so the comparison fails with a readable value.
    for (const auto& file : State().files)
      if (file.depth == 2 && file.fid == fid) return file.content.substr(0, digits);
    return "missing";
  }
  // What the three files must hold afterwards.
  void ExpectRewritten() {
    // The first 77 bytes of file 0002: 76 bytes of FF, then a zero byte.
    EXPECT_EQ(Content(2, 2 * 77), std::string(2 * 76, 'F') + "00");
    // The first 33 bytes of file 0003: "QJBANK Key" (10 bytes), 10 zero bytes, "P11_OpenTOKE" (12
    // bytes), then a zero byte.
    EXPECT_EQ(Content(3, 2 * 33), personalised_state::TextHex("QJBANK Key") + std::string(20, '0') +
                                      personalised_state::TextHex("P11_OpenTOKE") + "00");
    EXPECT_EQ(Content(4, 8), "00300000");
  }
};

TEST_F(RepersonaliseTest, RewritesTheDataFilesAndTheTokenLabel) {
  Open(Profile::Personalised);
  ASSERT_EQ(VerifySecondPin(), 0u);
  // With no confirmation configured on the key, 1 comes back at once.
  ASSERT_EQ(values::Repersonalise(session, false), 1u);
  ExpectRewritten();
  // Goes through PlainCommands, so the commands match whether or not secure messaging wrapped
  // them.
  EXPECT_TRUE(Sent("80343B00"));
  EXPECT_TRUE(Sent("0420000008"));
  keydevice::KeySession* reopened = nullptr;
  // A new session reads the identity from the key again, so the label check shows what the key now
  // holds.
  ASSERT_EQ(keydevice::OpenKeySession(NameOf(id).c_str(), &reopened), 0u);
  EXPECT_STREQ(reopened->identity.tokenLabel, "QJBANK Key");
  keydevice::CloseKeySession(reopened);
}

// CONFIRM's answer goes back unchanged until the key has confirmed; the
// on-key confirmation's worker then polls with the lock held.
TEST_F(RepersonaliseTest, ButtonsDecideWhatConfirmAnswers) {
  struct Case {
    const char* name;
    int button;           // 0 none, 1 OK, 2 C
    std::int64_t waitMs;  // the key's clock moved on
    std::uint32_t final;
  };
  const Case cases[] = {
      {"OK", 1, 0, 1},
      {"C", 2, 0, 0x6985},
      {"time-out", 0, 6000, 0x9302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case adds a fresh key, because the end of the loop closes the session. The time-out
    // case's 6000 ms is longer than the five seconds configured here.
    Open(Profile::Personalised, {{"confirm-repersonalise", "1"}, {"confirm-seconds", "5"}});
    ASSERT_EQ(VerifySecondPin(), 0u);
    // The first call returns 0x6C05, which WaitsForButton recognises as a wait for the button.
    EXPECT_EQ(values::Repersonalise(session, false), 0x6C05u);
    EXPECT_TRUE(values::WaitsForButton(0x6C05u));
    if (c.button == 1) ASSERT_TRUE(bench.Press(id, keysim::Button::Ok));
    if (c.button == 2) ASSERT_TRUE(bench.Press(id, keysim::Button::Cancel));
    if (c.waitMs) ASSERT_TRUE(bench.AdvanceClock(id, c.waitMs));
    keydevice::KeyLockHandle lock = keydevice::LockKey(session, 1000);
    ASSERT_NE(lock, nullptr);
    // The second call, with true, gives 1 after OK, 0x6985 after C and 0x9302 once the clock
    // passes the limit.
    EXPECT_EQ(values::Repersonalise(session, true), c.final);
    keydevice::UnlockKey(lock);
    // When the result is anything but success, no 80E0 command that recreates files may have gone
    // out.
    if (c.final == 1)
      ExpectRewritten();
    else
      EXPECT_FALSE(Sent("80E0"));
    keydevice::CloseKeySession(session);
    // The pointer is nulled after closing, so the next Open's session takes its place.
    session = nullptr;
  }
}

TEST_F(RepersonaliseTest, WithoutTheSecondPinConfirmIsRefused) {
  Open(Profile::Personalised);
  // With the second PIN unverified the key refuses, and neither step after CONFIRM is sent.
  EXPECT_EQ(values::Repersonalise(session, false), 0x6982u);
  EXPECT_FALSE(Sent("80343B00"));
  EXPECT_FALSE(Sent("80E0"));
}

TEST_F(RepersonaliseTest, FailingStepAfterConfirmGivesZero) {
  // Each entry makes the simulator answer one command prefix with an error status: the 80343B00
  // command, the 0420000008 command, the creation of file 0003, and a 4-byte 00D6 write.
  const char* answers[] = {"80343B00,6A82", "0420000008,63C2", "80E002000B00000300A0,6A84",
                           "00D6000004,6581"};
  for (const char* answer : answers) {
    SCOPED_TRACE(answer);
    Open(Profile::Personalised);
    Configure("answer", answer);
    ASSERT_EQ(VerifySecondPin(), 0u);
    // A failure in any step after CONFIRM gives 0, not the status word.
    EXPECT_EQ(values::Repersonalise(session, false), 0u);
    keydevice::CloseKeySession(session);
    session = nullptr;
  }
}

}  // namespace
}  // namespace personalise_test
