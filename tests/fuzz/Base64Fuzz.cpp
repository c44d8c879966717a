// Base64 as certificates and requests cross the bank's interfaces: the input
// decoded as text, and encoded as data and decoded back.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "certsign/der/Base64.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

bool IsAlphabet(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

void DecodeText(const char* text, std::size_t length) {
  // Exactly the capacity the header promises: a write past it is a finding.
  const std::size_t capacity = der::Base64DecodedCapacity(length);
  std::unique_ptr<unsigned char[]> output(new unsigned char[capacity ? capacity : 1]);
  std::size_t byteCount = 0;
  if (der::Base64Decode(text, length, output.get(), capacity, &byteCount) != 0) return;
  FUZZ_CHECK(byteCount <= capacity);

  // Exactly as much room as the answer took is enough, and the same answer.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[byteCount ? byteCount : 1]);
  std::size_t again = 0;
  FUZZ_CHECK(der::Base64Decode(text, length, exact.get(), byteCount, &again) == 0);
  FUZZ_CHECK(again == byteCount && std::equal(exact.get(), exact.get() + again, output.get()));
  if (byteCount > 0) FUZZ_CHECK(der::Base64Decode(text, length, exact.get(), byteCount - 1, &again) != 0);

  // Clean text of whole groups encodes back to itself.
  bool clean = length % 4 == 0;
  for (std::size_t i = 0; clean && i < length; ++i) clean = IsAlphabet(static_cast<unsigned char>(text[i]));
  if (clean) {
    FUZZ_CHECK(byteCount == length / 4 * 3);
    std::string encoded(der::Base64EncodedCapacity(byteCount), '\0');
    std::size_t textLength = 0;
    FUZZ_CHECK(der::Base64Encode(output.get(), byteCount, encoded.data(), encoded.size(), &textLength));
    FUZZ_CHECK(textLength == length && encoded.compare(0, length, text, length) == 0);
  }
}

void RoundTrip(const std::uint8_t* data, std::size_t size) {
  const std::size_t capacity = der::Base64EncodedCapacity(size);
  std::unique_ptr<char[]> text(new char[capacity]);
  std::size_t textLength = 0;
  FUZZ_CHECK(der::Base64Encode(data, size, text.get(), capacity, &textLength));
  FUZZ_CHECK(textLength + 1 == capacity && text[textLength] == '\0');
  FUZZ_CHECK(!der::Base64Encode(data, size, text.get(), capacity - 1, &textLength));
  std::vector<unsigned char> back(der::Base64DecodedCapacity(capacity - 1) + 1);
  std::size_t byteCount = 0;
  FUZZ_CHECK(der::Base64Decode(text.get(), capacity - 1, back.data(), back.size(), &byteCount) == 0);
  FUZZ_CHECK(byteCount == size && std::equal(data, data + size, back.begin()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text in an allocation of its own size, without a terminating zero.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  std::copy(data, data + size, text.get());
  DecodeText(text.get(), size);
  RoundTrip(data, size);
  return 0;
}
