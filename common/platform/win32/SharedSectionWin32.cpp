// Readers open, map, unmap and close a section on every protected exchange,
// so nothing here may allocate: the ANSI calls convert the name in a buffer
// of the calling thread, and the handle is the kernel's own.
#include "common/platform/SharedSection.h"

#include <windows.h>

namespace platform {

namespace {
DWORD MapAccess(SectionAccess access) {
  return access == SectionAccess::Read ? FILE_MAP_READ : (FILE_MAP_READ | FILE_MAP_WRITE);
}
}  // namespace

SectionHandle OpenSharedSection(const char* name, SectionAccess access) {
  if (!name) return nullptr;
  return OpenFileMappingA(MapAccess(access), FALSE, name);
}

SectionHandle CreateSharedSection(const char* name, std::size_t size, bool* created) {
  if (!name || !created || size == 0 || size > MAXDWORD) return nullptr;
  // Backed by the paging file: nothing reaches the disk under a file name.
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      static_cast<DWORD>(size), name);
  if (!section) return nullptr;
  *created = GetLastError() != ERROR_ALREADY_EXISTS;
  return section;
}

void* MapSharedSection(SectionHandle section, SectionAccess access, std::size_t size) {
  if (!section) return nullptr;
  return MapViewOfFile(static_cast<HANDLE>(section), MapAccess(access), 0, 0, size);
}

void UnmapSharedSection(void* view, std::size_t) {
  if (view) UnmapViewOfFile(view);
}

void CloseSharedSection(SectionHandle section) {
  if (section) CloseHandle(static_cast<HANDLE>(section));
}

// Windows closes the handle when the process ends; nothing to remember.
void KeepSharedSectionUntilExit(SectionHandle) {}

}  // namespace platform
