// The bounded DER readers on certificates and PKCS#7 from the network: a
// step count byte, then the bytes. Every position they answer must lie in
// the input, and a public key must be a copy of bytes of it.
#include <algorithm>
#include <memory>
#include <cstring>
#include <vector>

#include "certsign/der/DerPrimitives.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool Inside(const unsigned char* p, std::size_t length, const unsigned char* begin, const unsigned char* end) {
  return p >= begin && p <= end && length <= static_cast<std::size_t>(end - p);
}

bool Contains(const unsigned char* begin, const unsigned char* end, const unsigned char* bytes, std::size_t length) {
  return std::search(begin, end, bytes, bytes + length) != end;
}

void CheckHeader(const unsigned char* element, const unsigned char* end) {
  int headerLength = 0;
  const int contentLength = der::DerHeader(element, end, &headerLength);
  if (contentLength < 0) return;
  // Tag, at most four length bytes, an INTEGER's sign byte.
  FUZZ_CHECK(headerLength >= 2 && headerLength <= 7);
  FUZZ_CHECK(Inside(element, static_cast<std::size_t>(headerLength) + contentLength, element, end));
}

void CheckPublicKey(const unsigned char* certificate, std::size_t length, std::size_t capacity) {
  // Its own allocation, so that a read past the key buffer is caught too.
  std::vector<unsigned char> key(capacity ? capacity : 1);
  std::size_t keyLength = 0;
  if (!der::CertPublicKey(certificate, length, key.data(), capacity, &keyLength)) return;
  FUZZ_CHECK(keyLength <= capacity);
  FUZZ_CHECK(Contains(certificate, certificate + length, key.data(), keyLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const int steps = input.Byte() & 0x0F;
  // The bytes in an allocation of their own size: a read past them is a finding.
  const std::vector<std::uint8_t> rest = input.Rest();
  std::unique_ptr<unsigned char[]> owned(new unsigned char[rest.size() ? rest.size() : 1]);
  std::copy(rest.begin(), rest.end(), owned.get());
  const unsigned char* begin = owned.get();
  const unsigned char* end = begin + rest.size();

  CheckHeader(begin, end);
  for (int count = 0; count <= steps; ++count) {
    const unsigned char* p = der::DerStep(begin, end, count);
    if (!p) break;
    FUZZ_CHECK(p >= begin && p <= end);
    if (p < end) CheckHeader(p, end);
  }

  CheckPublicKey(begin, rest.size(), 600);
  CheckPublicKey(begin, rest.size(), static_cast<std::size_t>(steps) * 8);

  std::size_t certificateLength = 0;
  const unsigned char* certificate = der::P7FirstCert(begin, rest.size(), &certificateLength);
  if (certificate) {
    FUZZ_CHECK(Inside(certificate, certificateLength, begin, end));
    if (certificate != begin) {
      CheckPublicKey(certificate, certificateLength, 600);
      CheckHeader(certificate, certificate + certificateLength);
    } else {
      FUZZ_CHECK(certificateLength == rest.size());
    }
  }
  return 0;
}
