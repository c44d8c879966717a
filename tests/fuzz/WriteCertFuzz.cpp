// WriteParam's body on the native fake CSP: a byte choosing the key type, the
// certificate kind and the containers, then the Base64 text as the bank's
// page hands it over. CryptSetKeyParam(KP_CERTIFICATE) gets no length and
// reads the element its DER header announces, so whatever reaches it must
// be one whole definite-length element lying inside the decoded text.
#include <algorithm>
#include <memory>
#include <vector>

#include "certsign/der/Base64.h"
#include "certsign/install/ImportCert.h"
#include "tests/certsign/FakeCsp.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

using fakecsp::FakeContainer;
using fakecsp::FakeKey;

std::vector<unsigned char> decodedText;
certsign::CspApi fakeApi;
int certificatesHanded = 0;

// The element's whole size read from its header the way a CSP does, byte
// by byte and with nothing to bound it; 0 when the length is not definite.
std::size_t ElementSizeAsCspReadsIt(const unsigned char* der) {
  const unsigned char first = der[1];
  if (first < 0x80) return 2u + first;
  const std::size_t count = first & 0x7Fu;
  if (count == 0 || count > 4) return 0;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length = length << 8 | der[2 + i];
  return 2 + count + length;
}

bool CheckingSetKeyParam(void* context, certsign::CspHandle key, std::uint32_t param, const unsigned char* data) {
  ++certificatesHanded;
  FUZZ_CHECK(param == certsign::kKpCertificate && data != nullptr);
  FUZZ_CHECK(data[0] == 0x30);
  const std::size_t size = ElementSizeAsCspReadsIt(data);
  FUZZ_CHECK(size != 0 && size <= decodedText.size());
  // A copy read through the pointer: ASan stops a read past the product's buffer.
  const std::vector<unsigned char> element(data, data + size);
  FUZZ_CHECK(std::search(decodedText.begin(), decodedText.end(), element.begin(), element.end()) != decodedText.end());
  return fakeApi.setKeyParam(context, key, param, data);
}

FakeKey Key(std::uint32_t algorithmId, std::uint32_t bits, bool withCertificate) {
  FakeKey key;
  key.algorithmId = algorithmId;
  key.bits = bits;
  // Only its presence matters to the installation.
  if (withCertificate) key.certificate = {0x30, 0x00};
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.Byte();
  const int keyType = choice % 3;
  const int certKind = (choice >> 2) & 3;
  const bool occupied = (choice & 0x10) != 0;
  const bool refusing = (choice & 0x20) != 0;
  const std::vector<std::uint8_t> rest = input.Rest();
  std::unique_ptr<char[]> text(new char[rest.size() ? rest.size() : 1]);
  std::copy(rest.begin(), rest.end(), text.get());

  decodedText.assign(der::Base64DecodedCapacity(rest.size()), 0);
  std::size_t decodedLength = 0;
  if (der::Base64Decode(text.get(), rest.size(), decodedText.data(), decodedText.size(), &decodedLength) != 0)
    decodedLength = 0;
  decodedText.resize(decodedLength);

  fakecsp::FakeCsp csp;
  csp.containers = {
      FakeContainer{"rsa", {{certsign::kAtSignature, Key(0x2400, 2048, occupied)}}, 0},
      FakeContainer{"sm2", {{certsign::kAtSignature, Key(0x3E00, 256, occupied)},
                            {certsign::kAtKeyExchange, Key(0xBE00, 256, false)}}, 0}};
  if (refusing) csp.faults["getUserKey"] = 0x8009000D;
  fakeApi = csp.Api();
  certsign::CspApi api = fakeApi;
  api.setKeyParam = CheckingSetKeyParam;

  certificatesHanded = 0;
  const std::uint32_t result = certsign::WriteCertWith(api, keyType, certKind, text.get(), rest.size());
  FUZZ_CHECK(certificatesHanded <= 1);
  // The fake refuses every certificate it is handed (0x80090009).
  FUZZ_CHECK(result == (certificatesHanded ? 0x80090009u : certsign::kCertificateWriteFailed));
  FUZZ_CHECK(csp.open == 0);
  return 0;
}
