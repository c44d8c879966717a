// DES and two-key triple DES in ECB mode over hex text: the form in which the
// APDU layer encrypts commands, challenges and cached PINs.
#pragma once

namespace keydevice {

// Largest data DesCipher takes, in bytes (2064 hex digits).
inline constexpr int kDesCipherMaxDataBytes = 1032;

// Encrypts (encrypt != 0) or decrypts `data` under `key` (16 digits: DES, 32
// digits: two-key triple DES; a key of another length leaves every block
// unchanged). Data whose byte count is not a multiple of 8 first gets 0x80
// and zero bytes; decryption removes nothing. Both texts may use either case.
//
// With `output`, *outputLength is its capacity in characters: too small for
// the result text, it is set to the needed length and nothing is copied (the
// call still succeeds); otherwise the text is copied, NUL-terminated when
// there is room, and *outputLength becomes its length. Without `output` only
// success is reported.
//
// Returns 1 on success; 0 for empty or non-hex data or key, data above
// kDesCipherMaxDataBytes, or an output without a length.
int DesCipher(const char* data, const char* key, int encrypt, char* output, int* outputLength);

}  // namespace keydevice
