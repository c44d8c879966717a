// The maker's installation as the environment check finds it: the CSP's
// registry keys in both views, and the product's files in the folder of the
// CSP's image.
#pragma once

#include <cstddef>

namespace envcheck {

inline constexpr char kCspKey64[] = "SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
inline constexpr char kCspKey32[] = "SOFTWARE\\Wow6432Node\\Microsoft\\Cryptography\\Defaults\\Provider\\";
inline constexpr char kImagePathValue[] = "Image Path";

// Registry values and file paths of the installation fit this buffer.
inline constexpr std::size_t kInstallPathCapacity = 260;

// Looked for in this order; the first one missing is the answer.
inline constexpr const char* kProductFiles[] = {
    "QJBANK.dll",     "QJBANK.sig",   "QJBANKC.dll",  "QJBANKs.ini",   "RARADIr.exe",
    "KeyInfoCom.dll", "QJBANK64.dll", "QJBANK64.sig", "QJBANK64C.dll", "KeyInfoCom64.dll"};

// The folder of a path, its last backslash kept. False when the path has no
// backslash or the folder does not fit.
bool FolderOfPath(const char* path, char* folder, std::size_t capacity);

}  // namespace envcheck
