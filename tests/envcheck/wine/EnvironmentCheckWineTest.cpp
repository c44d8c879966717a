// DriverInfo 1-9 and 13 through SignBridge.dll on a provisioned PC that
// each test changes the way a customer's PC goes wrong.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EnvironmentFixture.h"

namespace envcheck_test {
namespace {

using client_pc::View;

// 37 characters; the tests compare 38 bytes so that the terminating zero is checked too.
constexpr char kCspName[] = "Zorvane Cobaltrix CSP V5.0 For QJBANK";

class DriverInfoCheck : public EnvironmentTest {};

// Each case starts from Reset, breaks one thing and asks index 2 with a 64-byte buffer.
TEST_F(DriverInfoCheck, CspInstallationByRegistryViewsAndFiles) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    unsigned expected;
  };
  const Case cases[] = {
      {"as installed", [] {}, 0},
      {"neither view", [] { client_pc::DeleteCspKey(View::Native); client_pc::DeleteCspKey(View::Wow32); }, 1021},
      {"only the 64-bit view", [] { client_pc::DeleteCspKey(View::Wow32); }, 1023},
      {"only the 32-bit view", [] { client_pc::DeleteCspKey(View::Native); }, 1023},
      {"64-bit Image Path missing", [] { client_pc::DeleteImagePath(View::Native); }, 1023},
      {"32-bit Image Path missing", [] { client_pc::DeleteImagePath(View::Wow32); }, 1022},
      {"32-bit Image Path empty", [] { client_pc::SetImagePath(View::Wow32, ""); }, 1023},
      {"32-bit image file missing", [] { client_pc::HideProductFile("QJBANK.dll"); }, 1022},
      {"QJBANK64C.dll missing", [] { client_pc::HideProductFile("QJBANK64C.dll"); }, 1022},
      {"KeyInfoCom64.dll missing", [] { client_pc::HideProductFile("KeyInfoCom64.dll"); }, 1022},
      {"QJBANKs.ini missing", [] { client_pc::HideProductFile("QJBANKs.ini"); }, 1022},
      // The 32-bit view names the product's folder; the 64-bit one only has
      // to be there.
      {"64-bit image elsewhere", [] { client_pc::SetImagePath(View::Native, "C:\\nowhere\\QJBANK64.dll"); }, 0},
      {"32-bit image in a folder without the product",
       [] { client_pc::SetImagePath(View::Wow32, "C:\\windows\\system32\\kernel32.dll"); }, 1022},
  };
  for (const Case& c : cases) {
    client_pc::Reset();
    c.breakIt();
    std::string text;
    int length = 0;
    EXPECT_EQ(DriverText(2, 64, &text, &length), c.expected) << c.name;
    if (c.expected == 0) {
      // On success the length excludes the terminator.
      EXPECT_EQ(length, 37) << c.name;
      EXPECT_EQ(text.substr(0, 38), std::string(kCspName, 38)) << c.name;
    } else {
      // 72 is the 64-byte buffer plus eight '#' bytes beyond it, all expected untouched.
      EXPECT_EQ(length, 64) << c.name << ": a failing check touches no output";
      EXPECT_EQ(text, std::string(72, '#')) << c.name;
    }
  }
}

TEST_F(DriverInfoCheck, CspNameBufferRules) {
  std::string text;
  int length = 0;
  // A size of -1 asks for the room needed, terminator included: 37 + 1 = 38.
  EXPECT_EQ(DriverText(2, -1, &text, &length), 0u);
  EXPECT_EQ(length, 38);
  // One byte short gives 1113, reports the 38 needed and leaves all 37 + 8 bytes as '#'.
  EXPECT_EQ(DriverText(2, 37, &text, &length), 1113u);
  EXPECT_EQ(length, 38);
  EXPECT_EQ(text, std::string(45, '#'));
  // Exactly 38 succeeds: the name and its zero are written, and the eight bytes after them stay
  // '#'.
  EXPECT_EQ(DriverText(2, 38, &text, &length), 0u);
  EXPECT_EQ(length, 37);
  EXPECT_EQ(text, std::string(kCspName, 38) + std::string(8, '#'));
  EXPECT_EQ(library_.DriverInfo(2, nullptr, nullptr), 1113u);
}

// Hiding the plug-in's file and deleting its type library give the same code; the Reset between
// them leaves only the second fault.
TEST_F(DriverInfoCheck, PluginTypeLibraryAndItsFile) {
  EXPECT_EQ(Driver(3), 0u);
  client_pc::HideFile("C:\\Program Files (x86)\\JadeportComponents\\Plugins\\npRU2vODIraz.dll");
  EXPECT_EQ(Driver(3), 1031u);
  client_pc::Reset();
  client_pc::DeletePluginTypeLib();
  EXPECT_EQ(Driver(3), 1031u);
}

TEST_F(DriverInfoCheck, SerialNumberIndexes) {
  std::string text;
  int length = 0;
  // Without a key: the buffer rules still answer, the key questions 1011.
  EXPECT_EQ(Driver(1), 1011u);
  EXPECT_EQ(Driver(4), 1011u);
  // The serial's room is 16 without a key; a 15-byte buffer gets 6004 here, where index 2 gives
  // 1113.
  EXPECT_EQ(DriverText(5, -1, &text, &length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(DriverText(5, 15, &text, &length), 6004u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(DriverText(5, 16, &text, &length), 1011u);
  EXPECT_EQ(text, std::string(24, '#'));
  // Null pointers give 1051 at this index, unlike the 1113 of indexes 2 and 13.
  EXPECT_EQ(library_.DriverInfo(5, nullptr, nullptr), 1051u);

  PlugKey("personalised", {"serial=ZKQJ240000000042"});
  EXPECT_EQ(Driver(1), 0u);
  EXPECT_EQ(Driver(4), 0u);
  EXPECT_EQ(DriverText(5, -1, &text, &length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(DriverText(5, 16, &text, &length), 0u);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(text, "ZKQJ240000000042" + std::string(8, '#')) << "sixteen characters, no terminating zero";
}

TEST_F(DriverInfoCheck, SerialNumberLongerOrEmpty) {
  std::string text;
  int length = 0;
  // A 17-character serial: 16 bytes give 1113 and report 17, and 17 bytes take the serial with no
  // zero after it.
  PlugKey("personalised", {"serial=ZKQJ2400000000042"});
  EXPECT_EQ(DriverText(5, 16, &text, &length), 1113u);
  EXPECT_EQ(length, 17);
  EXPECT_EQ(DriverText(5, 17, &text, &length), 0u);
  EXPECT_EQ(text.substr(0, 18), "ZKQJ2400000000042#");

  // ResetBench leaves no key, so the next PlugKey starts from a fresh key with only the given
  // option.
  ResetBench();
  PlugKey("personalised", {"tag05=0"});
  EXPECT_EQ(Driver(4), 1041u);
}

TEST_F(DriverInfoCheck, AssistantRunningByItsMutex) {
  EXPECT_EQ(Driver(6), 1071u);
  client_pc::StartAssistant();
  EXPECT_EQ(Driver(6), 0u);
  client_pc::StopAssistant();
  EXPECT_EQ(Driver(6), 1071u);
}

TEST_F(DriverInfoCheck, KeyCertificates) {
  struct Case {
    const char* name;
    std::function<void(DriverInfoCheck*)> arrange;
    unsigned expected;
  };
  // Copies the certificate in the key's container into a store, "MY" unless one is named.
  auto registered = [](DriverInfoCheck* t, const char* container, const char* spec, const char* store = "MY") {
    client_pc::AddToStore(store, t->CertOf(container, spec));
  };
  const Case cases[] = {
      {"no certificate", [](DriverInfoCheck*) {}, 1061},
      {"RSA-2048, valid and registered",
       [&](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 2048); registered(t, "r", "sig"); }, 0},
      {"RSA-2048 only in addressbook",
       [&](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 2048); registered(t, "r", "sig", "addressbook"); }, 0},
      {"RSA-2048 only in SPC",
       [&](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 2048); registered(t, "r", "sig", "SPC"); }, 0},
      {"RSA-2048 in no store", [](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 2048); }, 1063},
      {"RSA-1024 23 hours from expiry",
       [&](DriverInfoCheck* t) {
         // UtcFromNow counts minutes: valid from 30 days ago until 23 hours from now.
         t->AddCert("r", "sig", "rsa", 1024, UtcFromNow(-60 * 24 * 30), UtcFromNow(23 * 60));
         registered(t, "r", "sig");
       },
       1109},
      {"RSA-1024 25 hours from expiry",
       [&](DriverInfoCheck* t) {
         // At 25 hours the check passes, so its limit lies between 23 and 25 hours.
         t->AddCert("r", "sig", "rsa", 1024, UtcFromNow(-60 * 24 * 30), UtcFromNow(25 * 60));
         registered(t, "r", "sig");
       },
       0},
      {"RSA-2048 expired",
       [&](DriverInfoCheck* t) {
         // Expired 35 days ago.
         t->AddCert("r", "sig", "rsa", 2048, UtcFromNow(-60 * 24 * 400), UtcFromNow(-60 * 24 * 35));
         registered(t, "r", "sig");
       },
       1110},
      {"RSA-1024 not yet valid",
       [&](DriverInfoCheck* t) {
         // Becomes valid in two days; RSA-1024, RSA-2048, SM2 signing and SM2 encryption that are
         // not yet valid each give a code of their own.
         t->AddCert("r", "sig", "rsa", 1024, UtcFromNow(60 * 24 * 2), UtcFromNow(60 * 24 * 365));
         registered(t, "r", "sig");
       },
       1092},
      {"RSA-2048 not yet valid",
       [](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 2048, UtcFromNow(90), UtcFromNow(60 * 24 * 365)); },
       1093},
      {"SM2 signing not yet valid",
       [](DriverInfoCheck* t) { t->AddCert("s", "sig", "sm2", 256, UtcFromNow(90), UtcFromNow(60 * 24 * 365)); },
       1094},
      {"SM2 encryption not yet valid",
       [](DriverInfoCheck* t) { t->AddCert("e", "kx", "sm2", 256, UtcFromNow(90), UtcFromNow(60 * 24 * 365)); },
       1095},
      {"valid registered RSA, no SM2 signing, expired SM2 encryption",
       [&](DriverInfoCheck* t) {
         t->AddCert("r", "sig", "rsa", 2048);
         registered(t, "r", "sig");
         // The SM2 encryption certificate expired an hour ago, while a registered RSA-2048
         // certificate is valid.
         t->AddCert("e", "kx", "sm2", 256, UtcFromNow(-60 * 24 * 400), UtcFromNow(-60));
         registered(t, "e", "kx", "addressbook");
       },
       1111},
      {"SM2 pair, both registered",
       [&](DriverInfoCheck* t) {
         t->AddCert("s", "sig", "sm2", 256);
         t->AddCert("s", "kx", "sm2", 256);
         registered(t, "s", "sig", "addressbook");
         registered(t, "s", "kx", "addressbook");
       },
       0},
      {"SM2 signing registered, encryption not",
       [&](DriverInfoCheck* t) {
         t->AddCert("s", "sig", "sm2", 256);
         t->AddCert("s", "kx", "sm2", 256);
         // Only the signing half is in a store, so the pair fails just like an unregistered RSA
         // certificate.
         registered(t, "s", "sig", "addressbook");
       },
       1063},
      {"RSA certificate Windows cannot parse counts as expired",
       [](DriverInfoCheck* t) {
         t->AddCert("r", "sig", "rsa", 2048);
         // An ASSERT failing inside this lambda returns only from the lambda, and the loop still
         // runs the check.
         ASSERT_EQ(t->bench_.Csp("CERT " + t->key_ + " r sig 3082000A0201010203040506"), "");
       },
       1110},
      // The RSA certificate is judged first: its fault is the answer.
      {"expired RSA before unregistered SM2",
       [&](DriverInfoCheck* t) {
         // Expired a day ago; the SM2 signing certificate is in no store.
         t->AddCert("r", "sig", "rsa", 2048, UtcFromNow(-60 * 24 * 400), UtcFromNow(-60 * 24));
         t->AddCert("s", "sig", "sm2", 256);
       },
       1110},
  };
  // Every case starts from a restored PC and a fresh default key, so no arrangement leaks into the
  // next case.
  for (const Case& c : cases) {
    client_pc::Reset();
    ResetBench();
    PlugKey();
    c.arrange(this);
    EXPECT_EQ(Driver(7), c.expected) << c.name;
  }
  ResetBench();
  // Without a key index 7 gives 1011 before any certificate is looked at.
  EXPECT_EQ(Driver(7), 1011u) << "no key";
}

TEST_F(DriverInfoCheck, CaCertificatesInAnyOfTheFiveStores) {
  // 1081 until each of the three CA files is found in at least one store.
  EXPECT_EQ(Driver(8), 1081u);
  client_pc::InstallCaFiles();
  EXPECT_EQ(Driver(8), 0u);
  // Certificate 2 gone from "CA" and in no other store.
  client_pc::DeleteFromStore("CA", client_pc::CaFiles()[1].der);
  EXPECT_EQ(Driver(8), 1081u);
  // Found in any of the five.
  client_pc::AddToStore("addressbook", client_pc::CaFiles()[1].der);
  EXPECT_EQ(Driver(8), 0u);
  // The same holds for certificate 3, missing from "ROOT" and then found in "SPC".
  client_pc::DeleteFromStore("ROOT", client_pc::CaFiles()[2].der);
  EXPECT_EQ(Driver(8), 1081u);
  client_pc::AddToStore("SPC", client_pc::CaFiles()[2].der);
  EXPECT_EQ(Driver(8), 0u);
}

TEST_F(DriverInfoCheck, PinBlockedOnBothChipsWithoutSpendingATry) {
  struct Case {
    const char* profile;
    const char* tries;
    unsigned expected;
  };
  const Case cases[] = {{"personalised", "tries=3", 0},
                        {"personalised", "tries=0", 1091},
                        {"older-chip", "tries=1", 0},
                        {"older-chip", "tries=0", 1091}};
  // Index 9 must answer from the remaining tries without spending one, so the count is read before
  // and after.
  for (const Case& c : cases) {
    ResetBench();
    PlugKey(c.profile, {c.tries});
    const int before = bench_.TriesLeft(key_);
    EXPECT_EQ(Driver(9), c.expected) << c.profile << " " << c.tries;
    EXPECT_EQ(bench_.TriesLeft(key_), before) << c.profile << " " << c.tries;
  }
  ResetBench();
  EXPECT_EQ(Driver(9), 1011u);
}

// Index 13 joins the algorithm names with "||", in the order RSA, SM2 signing, SM2 encryption.
TEST_F(DriverInfoCheck, KeyAlgorithmList) {
  struct Case {
    const char* name;
    std::function<void(DriverInfoCheck*)> arrange;
    std::string expected;
  };
  const Case cases[] = {
      {"no certificate", [](DriverInfoCheck*) {}, ""},
      {"SM2 signing only", [](DriverInfoCheck* t) { t->AddCert("s", "sig", "sm2", 256); }, "SM2GM"},
      {"RSA-1024", [](DriverInfoCheck* t) { t->AddCert("r", "sig", "rsa", 1024); }, "RSA1024"},
      {"SM2 encryption only", [](DriverInfoCheck* t) { t->AddCert("e", "kx", "sm2", 256); }, "SM2GF"},
      {"RSA-2048 and both SM2",
       [](DriverInfoCheck* t) {
         t->AddCert("r", "sig", "rsa", 2048);
         t->AddCert("s", "sig", "sm2", 256);
         t->AddCert("s", "kx", "sm2", 256);
       },
       "RSA2048||SM2GM||SM2GF"},
  };
  for (const Case& c : cases) {
    ResetBench();
    PlugKey();
    c.arrange(this);
    std::string text;
    int length = 0;
    EXPECT_EQ(DriverText(13, 64, &text, &length), 0u) << c.name;
    EXPECT_EQ(length, static_cast<int>(c.expected.size())) << c.name;
    // The zero is written after the names and the byte after it stays '#'.
    EXPECT_EQ(text.substr(0, c.expected.size() + 2), c.expected + std::string(1, '\0') + "#") << c.name;
    // The buffer rules: a null buffer learns the room, one byte short 6004.
    EXPECT_EQ(DriverText(13, -1, &text, &length), 0u);
    EXPECT_EQ(length, static_cast<int>(c.expected.size()) + 1) << c.name;
    // For RSA-1024 the room is 7 + 1 = 8, so a 7-byte buffer gets 6004; with no certificate the
    // room is 1 and an empty buffer fails.
    EXPECT_EQ(DriverText(13, static_cast<int>(c.expected.size()), &text, &length), 6004u) << c.name;
    EXPECT_EQ(length, static_cast<int>(c.expected.size()) + 1) << c.name;
    EXPECT_EQ(text, std::string(c.expected.size() + 8, '#')) << c.name;
  }
  // Null pointers give 1113 at this index.
  EXPECT_EQ(library_.DriverInfo(13, nullptr, nullptr), 1113u);
  ResetBench();
  std::string text;
  int length = 0;
  // Without a key the answer is 1011 and the buffer is left untouched.
  EXPECT_EQ(DriverText(13, 64, &text, &length), 1011u);
  EXPECT_EQ(length, 64);
  EXPECT_EQ(text, std::string(72, '#'));
}

TEST_F(DriverInfoCheck, IndexesOutsideTheTable) {
  // Index 0 passes, while 14 and -1 both give 1112.
  EXPECT_EQ(Driver(0), 0u);
  EXPECT_EQ(Driver(14), 1112u);
  EXPECT_EQ(Driver(-1), 1112u);
}

}  // namespace
}  // namespace envcheck_test
