#include "ClientPc.h"

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "testrig/assistant/AssistantStandIn.h"
#include "testrig/plugin/BrowserPluginStandIn.h"

namespace client_pc {
namespace {

// Both encodings, so that the create and find calls accept a DER certificate in either form.
constexpr DWORD kEncodings = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Filled on the first Reset only; stores[i] holds the thumbprints of kStores[i].
struct Snapshot {
  std::string image64, image32, typeLib;
  std::vector<std::string> stores[5];
  bool taken = false;
};
Snapshot snapshot;
// Each pair records where HideFile moved a file and where it came from, so Reset can move it back.
std::vector<std::pair<std::string, std::string>> hidden;  // (moved to, original)

// Native selects the 64-bit registry view and every other value the 32-bit one.
REGSAM ViewFlag(View view) { return view == View::Native ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

// Returns an empty string when the key or value is absent or cannot be read.
std::string ReadString(HKEY root, const char* key, const char* value, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(root, key, 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return {};
  // The buffer is one byte larger than the size passed, so the last byte always stays zero and the
  // text ends even if the stored value has no terminator; a value longer than MAX_PATH fails and
  // gives an empty string.
  char text[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH;
  const LONG status = RegQueryValueExA(handle, value, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? std::string(text) : std::string();
}

void WriteString(HKEY root, const char* key, const char* value, REGSAM view, const std::string& text) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &handle, nullptr) != ERROR_SUCCESS)
    return;
  // The size counts the terminating zero, as REG_SZ data carries it; a null value name writes the
  // key's default value.
  RegSetValueExA(handle, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>(text.size() + 1));
  RegCloseKey(handle);
}

void WriteDword(const char* key, const char* value, REGSAM view, DWORD number) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(handle, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(handle);
}

// Returns empty bytes when the file is missing or holds no base64 block with a header.
Bytes ReadPemFile(const char* path) {
  const std::string pem = FileText(path);
  DWORD size = 0;
  // The first call only measures the decoded size; the second fills the buffer, and the resize
  // trims it to the size actually written.
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return {};
  Bytes der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(), &size,
                       nullptr, nullptr);
  der.resize(size);
  return der;
}

bool AssistantMutexExists() {
  // Opened only to test for existence: the handle is closed at once and nothing waits on it.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, kAssistantMutexName);
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

// Polls every 20 ms and checks once more after the time runs out; with the default 10 s that is
// 500 polls plus the final one.
template <typename Condition>
bool WaitUntil(Condition condition, DWORD timeoutMs = 10000) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    Sleep(20);
  }
  return condition();
}

// The 20-byte SHA-1 hash as raw bytes, or an empty string when the property cannot be read.
std::string Thumbprint(PCCERT_CONTEXT context) {
  BYTE hash[20];
  DWORD size = sizeof hash;
  if (!CertGetCertificateContextProperty(context, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
  return std::string(reinterpret_cast<const char*>(hash), size);
}

std::vector<std::string> Thumbprints(const char* store) {
  std::vector<std::string> prints;
  HCERTSTORE handle = CertOpenSystemStoreA(0, store);
  if (handle == nullptr) return prints;
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(handle, context)) != nullptr) prints.push_back(Thumbprint(context));
  CertCloseStore(handle, 0);
  return prints;
}

// Removes every certificate the provisioned store did not hold.
void RestoreStore(const char* store, const std::vector<std::string>& provisioned) {
  HCERTSTORE handle = CertOpenSystemStoreA(0, store);
  if (handle == nullptr) return;
  // Each deletion restarts the walk, so the loop ends only after a full pass finds nothing
  // unknown; certificates are only removed, never added back.
  for (bool removed = true; removed;) {
    removed = false;
    PCCERT_CONTEXT context = nullptr;
    while ((context = CertEnumCertificatesInStore(handle, context)) != nullptr) {
      bool known = false;
      for (const std::string& print : provisioned) known = known || print == Thumbprint(context);
      if (!known) {
        // Deleting frees the context and ends this walk: start another.
        CertDeleteCertificateFromStore(CertDuplicateCertificateContext(context));
        CertFreeCertificateContext(context);
        removed = true;
        break;
      }
    }
  }
  // Commits the removals to the store's persisted copy before it is closed.
  CertControlStore(handle, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(handle, 0);
}

}  // namespace

std::string FileText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The snapshot fields are read only when snapshot.taken is false, so later calls keep the first
// call's values.
void Reset() {
  if (!snapshot.taken) {
    snapshot.image64 = ReadString(HKEY_LOCAL_MACHINE, kCspKey64, "Image Path", KEY_WOW64_64KEY);
    snapshot.image32 = ReadString(HKEY_LOCAL_MACHINE, kCspKey64, "Image Path", KEY_WOW64_32KEY);
    snapshot.typeLib = ReadString(HKEY_LOCAL_MACHINE, kPluginTypeLibKey32, nullptr, KEY_WOW64_64KEY);
    for (int i = 0; i < 5; ++i) snapshot.stores[i] = Thumbprints(kStores[i]);
    snapshot.taken = true;
  }
  for (View view : {View::Native, View::Wow32}) {
    SetImagePath(view, ProvisionedImagePath(view));
    // Type is set to 1 in both views on every call, whatever a test wrote there.
    WriteDword(kCspKey64, "Type", ViewFlag(view), 1);
  }
  WriteString(HKEY_LOCAL_MACHINE, kPluginTypeLibKey32, nullptr, KEY_WOW64_64KEY, snapshot.typeLib);
  // Moved back newest first, replacing anything a test left at the original path.
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) MoveFileExA(it->first.c_str(), it->second.c_str(), MOVEFILE_REPLACE_EXISTING);
  hidden.clear();
  // The assistant is stopped before its logs are deleted.
  StopAssistant();
  DeleteFileA(kAssistantStartsLog);
  DeleteFileA(kPluginRegistrationsLog);
  // Stores are compared with the thumbprints from the first Reset, index by index with kStores.
  for (int i = 0; i < 5; ++i) RestoreStore(kStores[i], snapshot.stores[i]);
}

void DeleteCspKey(View view) { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kCspKey64, ViewFlag(view), 0); }

void DeleteImagePath(View view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCspKey64, 0, KEY_ALL_ACCESS | ViewFlag(view), &handle) != ERROR_SUCCESS) return;
  RegDeleteValueA(handle, "Image Path");
  RegCloseKey(handle);
}

void SetImagePath(View view, const std::string& path) {
  WriteString(HKEY_LOCAL_MACHINE, kCspKey64, "Image Path", ViewFlag(view), path);
}

std::string ProvisionedImagePath(View view) { return view == View::Native ? snapshot.image64 : snapshot.image32; }

void HideFile(const std::string& path) {
  // A move that fails, as for a file that is already absent, records nothing, so Reset will not
  // try to move it back.
  const std::string aside = path + ".hidden-by-test";
  if (MoveFileExA(path.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING)) hidden.emplace_back(aside, path);
}

void HideProductFile(const std::string& name) { HideFile(kProductFolder + name); }

void DeletePluginTypeLib() { RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kPluginTypeLibKey32, KEY_WOW64_64KEY, 0); }

bool StoreHolds(const char* store, const Bytes& der) {
  // A der that does not parse gives false without opening the store.
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(kEncodings, der.data(), static_cast<DWORD>(der.size()));
  if (wanted == nullptr) return false;
  HCERTSTORE handle = CertOpenSystemStoreA(0, store);
  PCCERT_CONTEXT found =
      handle ? CertFindCertificateInStore(handle, kEncodings, 0, CERT_FIND_SUBJECT_CERT, wanted->pCertInfo, nullptr)
             : nullptr;
  if (found) CertFreeCertificateContext(found);
  if (handle) CertCloseStore(handle, 0);
  CertFreeCertificateContext(wanted);
  return found != nullptr;
}

bool InAnyStore(const Bytes& der) {
  for (const char* store : kStores)
    if (StoreHolds(store, der)) return true;
  return false;
}

void AddToStore(const char* store, const Bytes& der) {
  HCERTSTORE handle = CertOpenSystemStoreA(0, store);
  if (handle == nullptr) return;
  // Replacing an existing match keeps repeated adds from stacking duplicates in the store.
  CertAddEncodedCertificateToStore(handle, X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()),
                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertControlStore(handle, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  CertCloseStore(handle, 0);
}

void DeleteFromStore(const char* store, const Bytes& der) {
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(kEncodings, der.data(), static_cast<DWORD>(der.size()));
  HCERTSTORE handle = CertOpenSystemStoreA(0, store);
  if (wanted && handle) {
    // Each search starts from the beginning because a delete frees the found context; the loop
    // removes every match, not only the first.
    while (PCCERT_CONTEXT found =
               CertFindCertificateInStore(handle, kEncodings, 0, CERT_FIND_SUBJECT_CERT, wanted->pCertInfo, nullptr))
      CertDeleteCertificateFromStore(found);
    CertControlStore(handle, 0, CERT_STORE_CTRL_COMMIT, nullptr);
  }
  if (handle) CertCloseStore(handle, 0);
  if (wanted) CertFreeCertificateContext(wanted);
}

const std::vector<CaFile>& CaFiles() {
  // Read once on first use; an unreadable file leaves empty bytes in its entry. Tests index this
  // list: 1 and 2 go to "CA", 3 to "ROOT".
  static const std::vector<CaFile> files = {
      {ReadPemFile(ENVCHECK_CA_DIR "/cfca-oca1.pem"), "CA"},
      {ReadPemFile(ENVCHECK_STAND_IN_CA2), "CA"},
      {ReadPemFile(ENVCHECK_CA_DIR "/cfca-cs-ca.pem"), "ROOT"},
  };
  return files;
}

void InstallCaFiles() {
  for (const CaFile& ca : CaFiles()) AddToStore(ca.store, ca.der);
}

void StartAssistant() {
  // The path is quoted because the product folder contains spaces.
  std::string command = std::string("\"") + kProductFolder + "RARADIr.exe\" --resident";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // CreateProcessA may write into the command line, so it gets the string's mutable buffer; the
  // working directory is the product folder.
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, kProductFolder, &startup, &process))
    return;
  // The handles are not needed: the process keeps running and is later found only through its
  // mutex.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Returns after at most about 10 s whether or not the mutex appeared.
  WaitUntil(AssistantMutexExists);
}

void StopAssistant() {
  // Without the quit event nothing is signalled; the wait below then returns at once if no mutex
  // is held.
  if (HANDLE quit = OpenEventA(EVENT_MODIFY_STATE, FALSE, kAssistantQuitEvent)) {
    SetEvent(quit);
    CloseHandle(quit);
  }
  WaitUntil([] { return !AssistantMutexExists(); });
}

}  // namespace client_pc
