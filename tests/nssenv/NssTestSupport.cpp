#include "NssTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nssenv/CryptoInit.h"

namespace nsstest {

CommandResult Run(const std::string& command) {
  CommandResult result{-1, {}};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t read;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, read);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/nssenv-test.XXXXXX";
  path_ = mkdtemp(pattern);
}

ScratchDir::~ScratchDir() { Run("rm -rf '" + path_ + "'"); }

void MakeDatabase(const std::string& dir, bool legacy) {
  const CommandResult made =
      Run("certutil -N --empty-password -d " + std::string(legacy ? "dbm:" : "sql:") + dir);
  ASSERT_EQ(made.exitCode, 0) << made.output;
}

void OpenDatabase::SetUp() {
  db_ = scratch_.path() + "/profile";
  nsstest::Run("mkdir -p " + db_ + " " + scratch_.path() + "/tokens");
  // SoftHSM2 keeps its tokens in the scratch folder.
  const std::string conf = scratch_.path() + "/softhsm2.conf";
  WriteFile(conf, "directories.tokendir = " + scratch_.path() + "/tokens\nobjectstore.backend = file\n");
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  MakeDatabase(db_);
  Open();
}

void OpenDatabase::Open() {
  nssenv::ResetEnv(nssenv::LinkedNssApi(), nssenv::Flavour::kFoxRegTool);
  std::snprintf(nssenv::Env().errorPrefix, nssenv::kErrorPrefixSize, "FoxRegTool.exe");
  nssenv::ConfigDirectory(db_.c_str());
  Capture([] { nssenv::check_crypto(); });
  ASSERT_EQ(nssenv::init_crypto(false), 0);
  open_ = true;
}

void OpenDatabase::Close() {
  if (open_) NSS_Shutdown();
  open_ = false;
}

void OpenDatabase::TearDown() { Close(); }

}  // namespace nsstest
