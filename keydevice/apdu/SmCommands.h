// The fixed commands of the secure-messaging set-up.
#pragma once

namespace keydevice::smcmd {

// One byte; low nibble 1 = the key wants secure messaging.
inline constexpr char kCapability[] = "80F2030001";
// 0x9000 = secure messaging available.
inline constexpr char kKeyExchangeProbe[] = "80F4020000";
// GET CHALLENGE without Le, sent wrapped: 0x6E00 confirms the cached key.
inline constexpr char kCachedKeyProbe[] = "00840000";
// Le 0x87: two bytes, then the key's 1024-bit RSA modulus.
inline constexpr char kReadPublicKey[] = "80F4000087";
// The key generates its RSA key pair.
inline constexpr char kGenerateKeyPair[] = "80F6000000";
// Lc and the session key encrypted under the key's public key.
inline constexpr char kSendSessionKeyTemplate[] = "80F40100%02X%s";

}  // namespace keydevice::smcmd
