// A certificate handed over as Base64 text, armoured or not, as the store
// search decodes it before CryptoAPI sees it. Whatever follows the first
// zero or the read limit must not change the answer.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "envcheck/stores/CertText.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// The store search's buffer (SystemStoresWin32.cpp).
constexpr std::size_t kCapacity = 8192;

struct Answer {
  bool decoded = false;
  std::vector<unsigned char> der;
};

Answer Decode(const char* text, std::size_t length, std::size_t capacity) {
  Answer answer;
  std::unique_ptr<unsigned char[]> der(new unsigned char[capacity ? capacity : 1]);
  std::size_t derLength = 0;
  answer.decoded = envcheck::CertTextToDer(text, length, der.get(), capacity, &derLength);
  if (answer.decoded) {
    FUZZ_CHECK(derLength > 0 && derLength <= capacity);
    answer.der.assign(der.get(), der.get() + derLength);
  } else {
    FUZZ_CHECK(derLength == 0);
  }
  return answer;
}

bool Same(const Answer& a, const Answer& b) { return a.decoded == b.decoded && a.der == b.der; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the input's bytes, no terminating zero: a read past them is a finding.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  std::copy(data, data + size, text.get());
  const Answer whole = Decode(text.get(), size, kCapacity);

  const std::size_t read = std::min(size, envcheck::kCertTextLimit);
  const char* zero = static_cast<const char*>(std::memchr(text.get(), '\0', read));
  const std::size_t used = zero ? static_cast<std::size_t>(zero - text.get()) : read;
  FUZZ_CHECK(Same(whole, Decode(text.get(), used, kCapacity)));

  // The compiled-in CA texts come zero-terminated, with no length to go by.
  std::unique_ptr<char[]> terminated(new char[used + 1]);
  std::copy(text.get(), text.get() + used, terminated.get());
  terminated[used] = '\0';
  FUZZ_CHECK(Same(whole, Decode(terminated.get(), static_cast<std::size_t>(-1), kCapacity)));

  if (whole.decoded) {
    FUZZ_CHECK(Same(whole, Decode(text.get(), size, whole.der.size())));
    FUZZ_CHECK(!Decode(text.get(), size, whole.der.size() - 1).decoded);
  }
  return 0;
}
