// Named shared-memory sections shared by every process of the user's session.
// A section lives as long as any process holds a handle to it; with the last
// handle it disappears, contents and all.
#pragma once

#include <cstddef>

namespace platform {

// Opaque; null means no section.
using SectionHandle = void*;

enum class SectionAccess { Read, ReadWrite };

// Opens an existing section. Null when none exists (or access is refused).
SectionHandle OpenSharedSection(const char* name, SectionAccess access);

// Creates a zero-filled read/write section of the given size, or opens the
// existing one; *created tells which.
SectionHandle CreateSharedSection(const char* name, std::size_t size, bool* created);

// Maps the first `size` bytes; null on failure.
void* MapSharedSection(SectionHandle section, SectionAccess access, std::size_t size);
void UnmapSharedSection(void* view, std::size_t size);

void CloseSharedSection(SectionHandle section);

// Hands the handle over to the process: it stays open until the process
// ends, keeping the section alive for other processes meanwhile.
void KeepSharedSectionUntilExit(SectionHandle section);

}  // namespace platform
