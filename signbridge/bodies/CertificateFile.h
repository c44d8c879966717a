// Manage 2's display: the certificate written to a fixed file in the
// user's temporary folder and opened by the shell, which shows it in the
// certificate viewer through the ".cer" association.
#pragma once

#include <cstdint>

inline constexpr char kCertificateFileName[] = "{C9769FB9-FF05-4254-B39D-3D6D68315E34}.cer";

// Each display overwrites the file; the file is not deleted afterwards.
// Nothing is opened when the file cannot be written.
void ShowCertificateFile(const unsigned char* der, std::uint32_t length);
