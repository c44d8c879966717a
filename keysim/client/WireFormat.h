// The text protocol between keysimd and its clients: one request line, one
// reply line ("OK ..." or "ERR ..."), words separated by single spaces,
// byte strings as upper-case hex ("-" when empty). Shared by the daemon
// and the client library, in both build trees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace keysim::wire {

inline constexpr int kProtocolVersion = 1;
// Long enough for a 64 KiB blob or SCSI transfer in hex.
inline constexpr std::size_t kMaxLineLength = 256 * 1024;
inline constexpr std::size_t kMaxTransferLength = 64 * 1024;
inline constexpr std::size_t kMaxBenchNameLength = 64;

std::string Hex(const std::uint8_t* bytes, std::size_t count);
// "-" decodes to nothing; false for odd lengths and non-hex characters.
bool Unhex(std::string_view text, std::vector<std::uint8_t>* out);

std::vector<std::string> Words(std::string_view line);
bool Number(std::string_view text, std::uint64_t max, std::uint64_t* value);
bool SignedNumber(std::string_view text, std::int64_t* value);

// Letters, digits, ".", "_" and "-", 1 to 64 characters.
bool ValidBenchName(std::string_view name);
// A device path travels as one word: printable ASCII without spaces.
bool ValidPathWord(std::string_view path);

}  // namespace keysim::wire
