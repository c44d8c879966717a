// KRegisterCert: makes a certificate of the key known to Windows
// applications, in the current user's "MY" (storeChoice 0) or
// "addressbook" store, with the key-provider property naming the CSP, the
// container and the key spec. For the management and repair operations.
#pragma once

#include <cstdint>

bool KRegisterCert(const char* containerName, const unsigned char* certificate, std::uint32_t length,
                   std::uint32_t keySpec, int storeChoice);
