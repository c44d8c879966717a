// A certificate's copies in a store of the current user, and the
// key-provider property of the last copy, read through crypt32.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct Found {
  int copies = 0;
  std::wstring container, provider;
  DWORD type = 0, spec = 0;
};

Found ReadBack(const char* storeName, const std::vector<unsigned char>& certificate);
