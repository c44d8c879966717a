// The stand-in CSP's line to the simulated key in keysimd: one control
// connection per process, found through KEYSIM_PORT / KEYSIM_PORT_FILE and
// KEYSIM_BENCH like the simulated device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cspstandin {

// Sends "CSP <op> * <args>" to the first plugged key. On "OK" returns 0
// with the words after it in *reply and any counted lines in *lines;
// otherwise the last-error value the CSP reports.
std::uint32_t CspRequest(const std::string& op, const std::string& arguments, std::string* reply,
                         std::vector<std::string>* lines = nullptr);

// Closes the connection (the DLL is being unloaded).
void CloseLink();

std::string Hex(const unsigned char* bytes, std::size_t count);
bool Unhex(const std::string& text, std::vector<unsigned char>* out);

}  // namespace cspstandin
