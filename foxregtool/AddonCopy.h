// Installing the add-on package into the profile's extensions folder.
#pragma once

namespace foxregtool {

// Creates every missing folder on the way to the file at path (not the
// file itself); false when one cannot be created.
bool CreateDirs(const char* path);
// Copies source to target, replacing it; false on any failure (its message
// printed), with the Windows error of the failed step left in GetLastError.
bool CopyPackage(const char* source, const char* target);

}  // namespace foxregtool
