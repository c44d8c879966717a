// The current user's system certificate stores, where Windows programs (the
// bank's pages among them) look for certificates.
#pragma once

#include <cstddef>

namespace envcheck {

// Looked through in this order.
inline constexpr const char* kSystemStores[] = {"MY", "CA", "ROOT", "SPC", "addressbook"};

// True when a store holds a certificate with the same issuer and serial
// number. The certificate is DER, or Base64 text of it (CertText.h) when
// Windows cannot parse it as DER.
bool FindCertInSystemStores(const unsigned char* certificate, std::size_t length);

// Adds the DER certificate to the named store, replacing nothing: true only
// when the store took it.
bool AddCertToStore(const char* storeName, const unsigned char* certificate, std::size_t length);

}  // namespace envcheck
