// Growing-buffer helpers over the DER writers, for the structures the system
// assembles piece by piece (the SignedData and the certificate request).
#pragma once

#include <vector>

namespace der {

// The bytes of a lower-case hex template (at most 512 bytes), appended to out.
bool AppendTemplate(const char* hexTemplate, std::vector<unsigned char>* out);

// content wrapped in tag, appended to out; empty content gives an empty element.
bool AppendWrapped(unsigned char tag, const std::vector<unsigned char>& content,
                   std::vector<unsigned char>* out);

}  // namespace der
