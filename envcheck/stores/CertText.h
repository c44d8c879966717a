// A certificate handed over as Base64 text rather than DER: the CA
// certificates the library carries, or a certificate pasted with its PEM
// armour.
#pragma once

#include <cstddef>

namespace envcheck {

// At most this many characters of a text are read.
inline constexpr std::size_t kCertTextLimit = 8191;

// Decodes the text (up to its first zero, at most kCertTextLimit
// characters) into der. A text with both a line break and a '-' is taken
// as armoured: from after its first line break up to the next '-'.
// Characters outside the Base64 alphabet are skipped; decoding stops at the
// group that holds '='. False when nothing decodes or it does not fit.
bool CertTextToDer(const char* text, std::size_t length, unsigned char* der, std::size_t capacity,
                   std::size_t* derLength);

}  // namespace envcheck
