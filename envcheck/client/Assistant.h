// The bank's assistant program, which the maker installs beside the CSP and
// which holds a mutex named after the CSP while it runs.
#pragma once

#include <cstddef>

namespace envcheck {

inline constexpr char kAssistantProgram[] = "RARADIr.exe";

// "%s_USER" with the CSP name, upper-cased. False when it does not fit.
bool AssistantMutexName(char* name, std::size_t capacity);

// 0 when the assistant's mutex exists, else 1071.
unsigned IsAssistantRunning();

// Starts the assistant with "/S" in the folder of the CSP image, elevated,
// and waits for it: 1, or 0 when the CSP's image cannot be found or the
// program could not be started.
unsigned StartAssistant();

}  // namespace envcheck
