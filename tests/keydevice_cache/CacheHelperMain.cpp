// Second process of the cross-process cache tests.
//   keydevice_cache_helper hold <device path> <slot> <secret>
//     writes the secret, prints "ready", and holds on until its input closes.
//   keydevice_cache_helper read <device path> <slot> <expected secret>
//     exit code 0 when the slot reads back as expected, 1 when it differs,
//     3 when nothing could be read.
#include "keydevice/cache/SecretCache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int Hold(const char* devicePath, int slot, const char* secret) {
  std::string copy = secret;
  const int written = keydevice::CacheWrite(devicePath, reinterpret_cast<unsigned char*>(copy.data()),
                                            copy.size(), slot);
  std::printf("%s\n", written ? "ready" : "write failed");
  std::fflush(stdout);
  if (!written) return 2;
  while (std::getchar() != EOF) {
  }
  return 0;
}

int Read(const char* devicePath, int slot, const char* expected) {
  unsigned char value[128] = {};
  std::size_t count = sizeof value;
  if (!keydevice::CacheRead(devicePath, value, &count, slot)) return 3;
  return std::string(reinterpret_cast<char*>(value), count) == expected ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 64;
  const int slot = std::atoi(argv[3]);
  if (std::strcmp(argv[1], "hold") == 0) return Hold(argv[2], slot, argv[4]);
  if (std::strcmp(argv[1], "read") == 0) return Read(argv[2], slot, argv[4]);
  return 64;
}
