// The key and IV under which certificate requests travel to the bank's
// registration server: constants of the system, which the server (and our
// bank-side test tool) must hold as well. Never logged.
#pragma once

namespace certsign {

// Triple DES with three independent keys (K1, K2, K3), CBC.
inline constexpr unsigned char kRequestKey[24] = {0x86, 0x22, 0xCA, 0x43, 0x8F, 0xCE, 0x43, 0xB9,
                                                  0x08, 0xAB, 0x77, 0xA4, 0x0A, 0xBB, 0x87, 0x8A,
                                                  0xED, 0x11, 0xEE, 0xCB, 0xD9, 0xAB, 0x0C, 0x52};
inline constexpr unsigned char kRequestIv[8] = {0xE5, 0x71, 0x53, 0x0C, 0x20, 0x37, 0x76, 0xEA};

}  // namespace certsign
