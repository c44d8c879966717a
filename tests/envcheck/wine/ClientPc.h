// The customer's PC under Wine as the environment tests change it: the
// maker's CSP registration and product files, the plug-in's type library,
// the assistant, the certificate stores. Each test starts from the
// provisioned state, which Reset puts back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace client_pc {

using Bytes = std::vector<unsigned char>;

inline constexpr char kCspKey64[] =
    "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Zorvane Cobaltrix CSP V5.0 For QJBANK";
inline constexpr char kProductFolder[] = "C:\\Program Files (x86)\\Zorvane\\QJBANK\\";
inline constexpr char kStores[5][12] = {"MY", "CA", "ROOT", "SPC", "addressbook"};

enum class View { Native, Wow32 };

// Snapshots the provisioned registration once; afterwards puts it back,
// restores product files a test renamed, stops the assistant stand-in and
// empties the certificate stores of everything a test may have added.
void Reset();

// Registry of the CSP.
void DeleteCspKey(View view);
void DeleteImagePath(View view);
void SetImagePath(View view, const std::string& path);
// The provisioned value.
std::string ProvisionedImagePath(View view);

// A product file moved aside until the next Reset.
void HideProductFile(const std::string& name);
// A system file moved aside until the next Reset (the refused elevation).
void HideFile(const std::string& path);

void DeletePluginTypeLib();

// Certificates in the current user's system stores, compared by issuer and
// serial number as Windows does.
bool StoreHolds(const char* store, const Bytes& der);
bool InAnyStore(const Bytes& der);
void AddToStore(const char* store, const Bytes& der);
void DeleteFromStore(const char* store, const Bytes& der);

// The bank's CA certificates from the project's files (not the library's
// copy): 1, 2 (the stand-in in test builds) and 3, with their stores.
struct CaFile {
  Bytes der;
  const char* store;
};
const std::vector<CaFile>& CaFiles();
void InstallCaFiles();

// The assistant stand-in: started resident (its mutex held) or stopped.
void StartAssistant();
void StopAssistant();

std::string FileText(const char* path);

}  // namespace client_pc
