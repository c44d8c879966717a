#include "envcheck/stores/CertText.h"

#include <cstring>

#include "certsign/der/Base64.h"

namespace envcheck {
namespace {

bool IsBase64Character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
         c == '=';
}

}  // namespace

bool CertTextToDer(const char* text, std::size_t length, unsigned char* der, std::size_t capacity,
                   std::size_t* derLength) {
  *derLength = 0;
  if (text == nullptr || der == nullptr) return false;
  if (length > kCertTextLimit) length = kCertTextLimit;
  const char* end = static_cast<const char*>(std::memchr(text, '\0', length));
  const char* begin = text;
  if (end == nullptr) end = text + length;

  const char* newline = static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
  const bool armoured = newline != nullptr && std::memchr(begin, '-', static_cast<std::size_t>(end - begin)) != nullptr;
  if (armoured) {
    begin = newline + 1;
    if (const char* dash = static_cast<const char*>(std::memchr(begin, '-', static_cast<std::size_t>(end - begin))))
      end = dash;
  }
  // Line breaks and blanks at the end are no group of their own.
  while (end > begin && !IsBase64Character(end[-1])) --end;

  std::size_t written = 0;
  if (der::Base64Decode(begin, static_cast<std::size_t>(end - begin), der, capacity, &written) != 0 || written == 0)
    return false;
  *derLength = written;
  return true;
}

}  // namespace envcheck
