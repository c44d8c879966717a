// Paths handed to NSS's databases. NSS reads them as UTF-8 on Windows (it
// widens them itself), while the system's ANSI interfaces and NSPR's file
// functions take the ANSI code page: a profile under a Chinese user name
// arrives in code page 936 and must be converted before NSS sees it.
#pragma once

#include <cstddef>

namespace nssenv {

// The path in NSS's form; false when it does not convert or fit.
bool NssPathFromSystem(const char* path, char* output, std::size_t capacity);

}  // namespace nssenv
