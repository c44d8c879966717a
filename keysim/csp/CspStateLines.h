// The simulated CSP's containers in keysim's state file.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "keysim/csp/CspStore.h"

namespace keysim::csp {

void WriteStateLines(std::ostream& out, const CspStore& store);
bool IsStateLine(const std::vector<std::string>& words);
// Applies one line of a key's entry; false with a reason when malformed.
bool ReadStateLine(const std::vector<std::string>& words, CspStore* store, std::string* error);

}  // namespace keysim::csp
