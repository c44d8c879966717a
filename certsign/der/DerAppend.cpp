#include "certsign/der/DerAppend.h"

#include "certsign/der/DerPrimitives.h"

namespace der {

bool AppendTemplate(const char* hexTemplate, std::vector<unsigned char>* out) {
  unsigned char bytes[512];
  const int n = DerFromHex(hexTemplate, bytes, sizeof bytes);
  if (n < 0) return false;
  out->insert(out->end(), bytes, bytes + n);
  return true;
}

bool AppendWrapped(unsigned char tag, const std::vector<unsigned char>& content,
                   std::vector<unsigned char>* out) {
  // An empty vector may have no storage; DerWrap wants a pointer either way.
  static const unsigned char none = 0;
  std::vector<unsigned char> element(content.size() + 8);
  const int n = DerWrap(tag, content.empty() ? &none : content.data(), static_cast<int>(content.size()),
                        element.data(), static_cast<int>(element.size()));
  if (n < 0) return false;
  out->insert(out->end(), element.begin(), element.begin() + n);
  return true;
}

}  // namespace der
