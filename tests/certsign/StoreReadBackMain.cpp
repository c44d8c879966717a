// store_readback STORE HEX: what another process finds of a registered
// certificate, one line: copies, container, provider, type, key spec.
#include <cstdio>
#include <string>
#include <vector>

#include "StoreReadBack.h"

int main(int argc, char** argv) {
  if (argc != 3) return std::puts("usage: store_readback STORE HEX"), 2;
  std::vector<unsigned char> der;
  const std::string hex = argv[2];
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) der.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  const Found found = ReadBack(argv[1], der);
  std::printf("copies=%d container=%ls provider=%ls type=%lu spec=%lu\n", found.copies, found.container.c_str(),
              found.provider.c_str(), found.type, found.spec);
  return 0;
}
