#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "NssTestSupport.h"
#include "nssenv/CertOps.h"
#include "nssenv/PinCallback.h"

namespace {

using nssenv::FindUserCert;
using nssenv::PinArg;

constexpr char kUserPin[] = "246810";

// A SoftHSM2 token "tokA" holding a user certificate "usercert", and an
// empty token "tokB", both registered in the profile database.
class UserCertTest : public nsstest::OpenDatabase {
 protected:
  void SetUp() override {
    nsstest::OpenDatabase::SetUp();
    Close();
    const std::string dir = scratch_.path();
    for (const char* label : {"tokA", "tokB"})
      ASSERT_EQ(nsstest::Run(std::string("softhsm2-util --init-token --free --label ") + label +
                             " --pin " + kUserPin + " --so-pin 13579111")
                    .exitCode,
                0);
    ASSERT_EQ(nsstest::Run("modutil -force -add SoftHSM -libfile " SOFTHSM2_MODULE " -dbdir sql:" + db_)
                  .exitCode,
              0);
    ASSERT_EQ(nsstest::Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "
                           "/CN=Key\\ User -days 30 -keyout " + dir + "/user.key -out " + dir + "/user.pem")
                  .exitCode,
              0);
    nsstest::WriteFile(dir + "/pin.txt", std::string(kUserPin) + "\n");
    const auto imported = nsstest::Run("certutil -A -d sql:" + db_ + " -h tokA -n usercert -t ,, -i " +
                                       dir + "/user.pem -f " + dir + "/pin.txt");
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    Open();
  }

  int Find(const char* token, const char* nickname, const char* pin, nsstest::Console* console) {
    PinArg arg{nssenv::kPinPlain, const_cast<char*>(pin)};
    int code = 1;
    *console = nsstest::Capture([&] { code = FindUserCert(token, nickname, &arg); });
    return code;
  }
};

TEST_F(UserCertTest, FoundWithTheRightPin) {
  nsstest::Console console;
  EXPECT_EQ(Find("tokA", "tokA:usercert", kUserPin, &console), 0);
  EXPECT_EQ(console.err, "");
}

TEST_F(UserCertTest, NotFound) {
  struct Case {
    const char* token;
    const char* nickname;
  } cases[] = {
      {"tokA", "tokA:UserCert"},  // differs only in case
      {"tokA", "usercert"},       // without the token's label
      {"tokB", "tokB:usercert"},  // a token without certificates
      {"tokC", "tokC:usercert"},  // no such token
  };
  for (const Case& c : cases) {
    nsstest::Console console;
    EXPECT_EQ(Find(c.token, c.nickname, kUserPin, &console), -1) << c.nickname;
    EXPECT_EQ(console.err, "") << c.nickname;
  }
}

TEST_F(UserCertTest, WrongPinIsRefusedOnceWithoutLooping) {
  nsstest::Console console;
  // The refused retry ends the login as given up: NSS's SECWouldBlock.
  EXPECT_EQ(Find("tokA", "tokA:usercert", "999999", &console), SECWouldBlock);
  const std::string refused = "Incorrect password/PIN entered.\n";
  const std::size_t first = console.err.find(refused);
  ASSERT_NE(first, std::string::npos) << console.err;
  EXPECT_EQ(console.err.find(refused, first + 1), std::string::npos) << console.err;
  EXPECT_NE(console.err.find("FoxRegTool.exe: could not authenticate to token tokA.: "),
            std::string::npos)
      << console.err;
  // The token still takes the right PIN.
  EXPECT_EQ(Find("tokA", "tokA:usercert", kUserPin, &console), 0);
}

// Without a PIN argument the callback asks on the console; a line without
// its line end keeps every character, and nothing read is no PIN.
TEST_F(UserCertTest, ConsolePromptReadsOneLine) {
  PK11SlotInfo* slot = PK11_FindSlotByName("tokA");
  ASSERT_NE(slot, nullptr);
  struct Case {
    std::string input;
    PRBool retry;
    const char* pin;  // null: none
  } cases[] = {{"135790\nnext\n", PR_FALSE, "135790"},
               {"135790\r\n", PR_TRUE, "135790"},  // no argument: a retry asks again
               {"12345", PR_FALSE, "12345"},
               {"", PR_FALSE, nullptr},
               {"\r\n", PR_TRUE, nullptr}};
  for (const Case& c : cases) {
    const std::string input = scratch_.path() + "/stdin.txt";
    nsstest::WriteFile(input, c.input);
    ASSERT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
    char* pin = nullptr;
    const auto console = nsstest::Capture([&] { pin = nssenv::PinCallback(slot, c.retry, nullptr); });
    if (c.pin == nullptr) {
      EXPECT_EQ(pin, nullptr) << c.input;
    } else {
      ASSERT_NE(pin, nullptr);
      EXPECT_EQ(std::string(pin), c.pin);
    }
    EXPECT_EQ(console.out, "Enter Password or Pin for \"tokA\":\n");
    if (pin) PORT_Free(pin);
  }
  PK11_FreeSlot(slot);
}

// Once forgotten, NSS has no password function of ours to call: a login
// that would read the right PIN from the console fails without asking.
TEST_F(UserCertTest, ForgottenCallbackIsNotCalled) {
  nsstest::Console console;
  ASSERT_EQ(Find("tokA", "tokA:usercert", kUserPin, &console), 0);  // registers it
  PK11SlotInfo* slot = PK11_FindSlotByName("tokA");
  ASSERT_NE(slot, nullptr);
  PK11_Logout(slot);
  const std::string input = scratch_.path() + "/stdin.txt";
  for (bool forget : {false, true}) {
    nsstest::WriteFile(input, std::string(kUserPin) + "\n");
    ASSERT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
    if (forget) nssenv::ForgetPinCallback();
    SECStatus login = SECFailure;
    console = nsstest::Capture([&] { login = PK11_Authenticate(slot, PR_TRUE, nullptr); });
    EXPECT_EQ(login == SECSuccess, !forget);
    EXPECT_EQ(console.out.find("Enter Password") != std::string::npos, !forget) << console.out;
    PK11_Logout(slot);
  }
  PK11_FreeSlot(slot);
}

TEST_F(UserCertTest, PlainPinIsGivenOnceThenRefused) {
  PK11SlotInfo* slot = PK11_FindSlotByName("tokA");
  ASSERT_NE(slot, nullptr);
  PinArg arg{nssenv::kPinPlain, const_cast<char*>(kUserPin)};
  char* pin = nssenv::PinCallback(slot, PR_FALSE, &arg);
  ASSERT_NE(pin, nullptr);
  EXPECT_STREQ(pin, kUserPin);
  PORT_Free(pin);
  char* again = nullptr;
  const auto console = nsstest::Capture([&] { again = nssenv::PinCallback(slot, PR_TRUE, &arg); });
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(console.err, "Incorrect password/PIN entered.\n");
  PK11_FreeSlot(slot);
}

}  // namespace
