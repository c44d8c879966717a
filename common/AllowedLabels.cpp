#include "common/AllowedLabels.h"

#include <cstdio>
#include <cstring>

#include "common/SystemNames.h"

char allowedLabels[kAllowedLabelsCapacity] = "";

void SetAllowedLabels(const char* text) {
  if (!text) return;
  const std::size_t length = std::strlen(text);
  if (length >= 254) return;
  allowedLabels[0] = ';';
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    allowedLabels[i + 1] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  allowedLabels[length + 1] = '\0';
}

void SetDefaultAllowedLabels() {
  char text[kAllowedLabelsCapacity];
  std::snprintf(text, sizeof text, "%s;%s;", names::kCspName, names::kIssuerLabel);
  SetAllowedLabels(text);
}
