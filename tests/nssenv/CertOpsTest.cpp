#include <gtest/gtest.h>

#include <string>

#include "NssTestSupport.h"
#include "nssenv/CertOps.h"

namespace {

using nssenv::AddCACert;
using nssenv::FindCaCert;

constexpr char kNickname[] = "CFCA CS CA";
const std::string kCaPem = std::string(NSSENV_TEST_DATA) + "/cfca-cs-ca.pem";

class CertOpsTest : public nsstest::OpenDatabase {
 protected:
  // certutil's line for the nickname, or empty.
  std::string CertutilLine(const std::string& nickname) {
    Close();
    const std::string list = nsstest::Run("certutil -L -d sql:" + db_).output;
    const std::size_t at = list.find(nickname + " ");
    if (at == std::string::npos) return "";
    return list.substr(at, list.find('\n', at) - at);
  }
  int Add(const std::string& file, nsstest::Console* console) {
    int code = 1;
    *console = nsstest::Capture([&] { code = AddCACert(file.c_str(), kNickname); });
    return code;
  }
};

bool EndsWithTrust(const std::string& line, const std::string& trust) {
  return line.size() > trust.size() && line.compare(line.size() - trust.size(), trust.size(), trust) == 0 &&
         line[line.size() - trust.size() - 1] == ' ';
}

TEST_F(CertOpsTest, PemImportGetsFixedTrust) {
  nsstest::Console console;
  EXPECT_EQ(Add(kCaPem, &console), 0);
  EXPECT_EQ(console.err, "");
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(FindCaCert(kNickname), 0);
  const std::string line = CertutilLine(kNickname);
  EXPECT_TRUE(EndsWithTrust(line, "CT,C,C")) << line;
}

TEST_F(CertOpsTest, DerImportGetsFixedTrust) {
  const std::string der = scratch_.path() + "/ca.der";
  ASSERT_EQ(nsstest::Run("openssl x509 -in " + kCaPem + " -outform DER -out " + der).exitCode, 0);
  nsstest::Console console;
  EXPECT_EQ(Add(der, &console), 0);
  EXPECT_EQ(console.err, "");
  const std::string line = CertutilLine(kNickname);
  EXPECT_TRUE(EndsWithTrust(line, "CT,C,C")) << line;
  // The same certificate as certutil sees it.
  const std::string fromDb =
      nsstest::Run("certutil -L -d sql:" + db_ + " -n '" + kNickname + "' -r | openssl sha1").output;
  const std::string fromFile = nsstest::Run("openssl sha1 < " + der).output;
  EXPECT_EQ(fromDb, fromFile);
}

TEST_F(CertOpsTest, PrivateKeyFileHasNoCertificate) {
  const std::string key = scratch_.path() + "/key.pem";
  ASSERT_EQ(nsstest::Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + key)
                .exitCode,
            0);
  nsstest::Console console;
  EXPECT_EQ(Add(key, &console), -1);
  EXPECT_EQ(console.err.rfind("FoxRegTool.exe: could not obtain certificate from file: ", 0), 0u)
      << console.err;
  EXPECT_EQ(FindCaCert(kNickname), -1);
  EXPECT_EQ(CertutilLine(kNickname), "");
}

TEST_F(CertOpsTest, MissingFileGivesNsprAndOsErrors) {
  const std::string missing = scratch_.path() + "/missing.cer";
  nsstest::Console console;
  EXPECT_EQ(Add(missing, &console), -1);
  // PR_FILE_NOT_FOUND_ERROR and ENOENT.
  EXPECT_EQ(console.err, "Failed to open file \"" + missing + "\" (-5950, 2).\n");
  EXPECT_EQ(CertutilLine(kNickname), "");
}

TEST_F(CertOpsTest, FindCaCertOfAbsentNickname) {
  int code = 0;
  const auto console = nsstest::Capture([&] { code = FindCaCert("Nobody's CA"); });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(console.err.rfind("FoxRegTool.exe: Could not find: Nobody's CA\n", 0), 0u) << console.err;
}

}  // namespace
