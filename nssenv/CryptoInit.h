// Finding and opening the profile's NSS databases. The codes are those of
// NSS's command-line tools (0 ready; 10, 15-19, 24, 46 below).
#pragma once

namespace nssenv {

constexpr int kNoDirectory = 10;
constexpr int kNoModuleDb = 15;  // callers continue as on 0
constexpr int kModuleDbNotReadable = 16;
constexpr int kModuleDbNotWriteable = 17;
constexpr int kDirectoryMissing = 18;
constexpr int kDirectoryNotReadable = 19;
constexpr int kOutOfMemory = 24;
constexpr int kInitializeFailed = 46;

// The first call fixes the directory for the life of the process; later
// calls return it whatever they pass.
const char* ConfigDirectory(const char* baseFolder);

int check_crypto();
// FoxRegTool retries in the legacy database format when "sql:" fails.
int init_crypto(bool readOnly);

}  // namespace nssenv
