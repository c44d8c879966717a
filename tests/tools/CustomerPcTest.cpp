// The simulated customer's PC as testrig/wine/provision.sh leaves it, and the
// maker's stand-ins on it behaving as the product's environment check
// expects. Registers and starts things: runs in a prefix of its own.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testrig/assistant/AssistantStandIn.h"
#include "testrig/plugin/BrowserPluginStandIn.h"

namespace {

constexpr char kProductDir[] = "C:\\Program Files (x86)\\Zorvane\\QJBANK";
constexpr char kProviderKey[] =
    "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Zorvane Cobaltrix CSP V5.0 For QJBANK";
// MachineOf returns this for an empty file; the files listed with it must exist but hold no bytes.
constexpr WORD kEmpty = 0;

std::string InProduct(const char* name) { return std::string(kProductDir) + "\\" + name; }

// The default value when name is null; "<missing>" when key or value is.
std::string RegText(const char* key, const char* name, REGSAM view) {
  HKEY handle = nullptr;
  // The view flag picks the 32-bit or 64-bit registry view of the same key path.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
    return "<missing>";
  char text[MAX_PATH] = {};
  // One byte short of the buffer, so the zeroed last byte still ends the text if the value fills
  // the rest without a terminator.
  DWORD size = sizeof text - 1, type = 0;
  const LSTATUS status = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return "<missing>";
  // Any other value type, REG_EXPAND_SZ included, gives "<not REG_SZ>".
  return type == REG_SZ ? std::string(text) : "<not REG_SZ>";
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The PE machine of a file: kEmpty for an empty file, 0xFFFF for anything
// else that is not a PE image.
WORD MachineOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string head(4096, '\0');
  file.read(head.data(), head.size());
  head.resize(static_cast<size_t>(file.gcount()));
  if (head.empty()) return kEmpty;
  // A DOS header is 0x40 bytes, and offset 0x3C holds the offset of the PE signature. With 0x80
  // there, the signature fills 0x80–0x83 and the machine word fills 0x84–0x85, so at least 0x86
  // bytes must have been read.
  if (head.size() < 0x40 || head.compare(0, 2, "MZ") != 0) return 0xFFFF;
  const DWORD pe = *reinterpret_cast<const DWORD*>(head.data() + 0x3C);
  if (pe + 6 > head.size() || head.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return 0xFFFF;
  return *reinterpret_cast<const WORD*>(head.data() + pe + 4);
}

std::string LastLine(const char* path) {
  std::ifstream file(path);
  std::string line, last;
  while (std::getline(file, line)) last = line;
  return last;
}

// Runs a program to its end; its exit code, or -1 when it did not start.
long RunToEnd(const char* application, std::string commandLine, const char* directory = nullptr) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessA may write into the command line, so it is taken by value and passed through
  // data() as a writable buffer.
  if (!CreateProcessA(application, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, directory, &startup,
                      &process)) {
    const DWORD error = GetLastError();
    ADD_FAILURE() << "cannot start " << application << ": error " << error;
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<long>(code);
}

TEST(CustomerPc, ProductFolderHoldsTheMakersFilesEachBuiltForItsBitness) {
  const struct {
    const char* name;
    WORD machine;
  } files[] = {
      {"QJBANK.dll", IMAGE_FILE_MACHINE_I386},  {"QJBANK64.dll", IMAGE_FILE_MACHINE_AMD64},
      {"RARADIr.exe", IMAGE_FILE_MACHINE_AMD64}, {"KeyInfoCom.dll", IMAGE_FILE_MACHINE_I386},
      {"KeyInfoCom64.dll", IMAGE_FILE_MACHINE_AMD64}, {"QJBANK.sig", kEmpty},
      {"QJBANKC.dll", kEmpty}, {"QJBANKs.ini", kEmpty},
      {"QJBANK64.sig", kEmpty}, {"QJBANK64C.dll", kEmpty},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    // ASSERT stops at the first missing file, so the entries after it are not checked.
    ASSERT_TRUE(FileExists(InProduct(file.name)));
    EXPECT_EQ(MachineOf(InProduct(file.name)), file.machine);
  }
}

TEST(CustomerPc, EachRegistryViewNamesTheCspOfItsBitness) {
  const struct {
    REGSAM view;
    const char* file;
  } views[] = {{KEY_WOW64_64KEY, "QJBANK64.dll"}, {KEY_WOW64_32KEY, "QJBANK.dll"}};
  for (const auto& view : views) {
    SCOPED_TRACE(view.file);
    // The 32-bit view sees the redirected WOW6432Node copy of the same key.
    EXPECT_EQ(RegText(kProviderKey, "Image Path", view.view), InProduct(view.file));
  }
  // The 64-bit one is the stand-in CSP itself, not a placeholder.
  HMODULE csp = LoadLibraryA(InProduct("QJBANK64.dll").c_str());
  ASSERT_NE(csp, nullptr);
  EXPECT_NE(GetProcAddress(csp, "CPAcquireContext"), nullptr);
  FreeLibrary(csp);
}

const struct PluginCase {
  const char* regsvr32;
  const char* plugin;
  const char* key;
  const char* logLine;
} kPlugins[] = {
    {"C:\\windows\\syswow64\\regsvr32.exe", kPlugin32Path, kPluginTypeLibKey32, "registered npRU2vODIraz.dll 32"},
    {"C:\\windows\\system32\\regsvr32.exe", kPlugin64Path, kPluginTypeLibKey64, "registered RU2vODIraz.dll 64"},
};

TEST(CustomerPc, PluginsAreRegisteredWhereTheirInstallerPutsThem) {
  for (const auto& plugin : kPlugins) {
    SCOPED_TRACE(plugin.plugin);
    EXPECT_TRUE(FileExists(plugin.plugin));
    EXPECT_EQ(RegText(plugin.key, nullptr, KEY_WOW64_64KEY), plugin.plugin);
  }
  // This passes only before the registration test below has run in this prefix, because that test
  // appends to this log.
  EXPECT_FALSE(FileExists(kPluginRegistrationsLog)) << "provisioning leaves no registrations recorded";
}

TEST(CustomerPc, PluginRegistrationThroughItsOwnRegsvr32WritesAndRemovesTheTypeLibraryEntry) {
  for (const auto& plugin : kPlugins) {
    SCOPED_TRACE(plugin.plugin);
    const std::string quoted = std::string("\"") + plugin.plugin + "\"";
    // Unregistering first removes the default value; registering again puts it back, so the prefix
    // ends as it was provisioned.
    ASSERT_EQ(RunToEnd(plugin.regsvr32, "regsvr32 /s /u " + quoted), 0);
    EXPECT_EQ(RegText(plugin.key, nullptr, KEY_WOW64_64KEY), "<missing>");
    ASSERT_EQ(RunToEnd(plugin.regsvr32, "regsvr32 /s " + quoted), 0);
    EXPECT_EQ(RegText(plugin.key, nullptr, KEY_WOW64_64KEY), plugin.plugin);
    EXPECT_EQ(LastLine(kPluginRegistrationsLog), plugin.logLine);
  }
}

// Every running copy of the assistant, opened to wait for.
std::vector<HANDLE> AssistantProcesses() {
  std::vector<HANDLE> processes;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    // The name is compared without regard to case, and SYNCHRONIZE is the only right a wait needs.
    if (lstrcmpiA(entry.szExeFile, "RARADIr.exe") != 0) continue;
    if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) processes.push_back(process);
  }
  CloseHandle(snapshot);
  return processes;
}

TEST(CustomerPc, AssistantRecordsItsStartLeavesItsMutexAndQuitsWhenTold) {
  const std::string program = InProduct("RARADIr.exe");
  // The product's command line, and one with an unquoted program name and
  // blanks around the arguments.
  const struct {
    std::string commandLine;
    const char* args;
  } starts[] = {{"\"" + program + "\" /S", "/S"}, {"RARADIr.exe   /S  ", "/S"}};
  for (const auto& start : starts) {
    SCOPED_TRACE(start.commandLine);
    // The started copy exits with 0, yet its mutex can still be opened afterwards, so a resident
    // copy holds it; the count below expects exactly one.
    ASSERT_EQ(RunToEnd(program.c_str(), start.commandLine, kProductDir), 0);
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kAssistantMutexName);
    EXPECT_NE(mutex, nullptr);
    if (mutex) CloseHandle(mutex);
    EXPECT_EQ(LastLine(kAssistantStartsLog), std::string("start dir=") + kProductDir + " args=" + start.args);
  }

  // One resident copy, whatever the number of starts; "--quit" returns once
  // it has let go of the mutex.
  const std::vector<HANDLE> processes = AssistantProcesses();
  EXPECT_EQ(processes.size(), 1u);
  ASSERT_EQ(RunToEnd(program.c_str(), "RARADIr.exe --quit"), 0);
  // Once no copy holds a handle, the named mutex no longer exists and OpenMutexA returns null.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, kAssistantMutexName), nullptr);
  // TRUE waits for every handle, for at most ten seconds.
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(processes.size()), processes.data(), TRUE, 10 * 1000),
            WAIT_OBJECT_0)
      << "the resident copy did not end";
  for (HANDLE process : processes) CloseHandle(process);
}

}  // namespace
