#include "pinui/rules/PinRules.h"

#include <cstddef>

namespace pinui {
namespace {

// Six runs joined by '#', searched as plain text: a PIN that is a piece of
// one run is weak, and no alphanumeric PIN can match across a '#'.
constexpr std::string_view kWeakPinTable =
    "abcdefghijklmnopqrstuvwxyz#zyxwvutsrqponmlkjihgfedcba#"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ#ZYXWVUTSRQPONMLKJIHGFEDCBA#"
    "0123456789#9876543210";

bool IsAlphanumeric(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Differences are taken between signed bytes, as the rule was first written.
int Step(std::string_view s, std::size_t from, std::size_t to) {
  return static_cast<signed char>(s[to]) - static_cast<signed char>(s[from]);
}

std::size_t CountRuns(std::string_view s) {
  std::size_t runs = 1;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] != s[i + 1]) ++runs;
  return runs;
}

// "112233": pairs of equal characters, each pair one above (or below) the
// previous. With an even length the last character is never looked at.
bool IsDoubleSequential(std::string_view s) {
  const int d = Step(s, 1, 2);
  if (d != 1 && d != -1) return false;
  for (std::size_t j = 1; j + 1 < s.size(); j += 2) {
    if (s[j] != s[j - 1] || Step(s, j, j + 1) != d) return false;
  }
  return true;
}

}  // namespace

bool IsPinCharsetBad(std::string_view pin) {
  for (const char c : pin)
    if (!IsAlphanumeric(static_cast<unsigned char>(c))) return true;
  return false;
}

bool IsWeakPin(std::string_view pin) {
  if (pin.size() <= 1) return true;
  // Also covers a PIN of one repeated character (one run).
  if (CountRuns(pin) < 3) return true;
  if (kWeakPinTable.find(pin) != std::string_view::npos) return true;
  // Three runs or more need at least three characters, so s[2] exists.
  return IsDoubleSequential(pin);
}

}  // namespace pinui
