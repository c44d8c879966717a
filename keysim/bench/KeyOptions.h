// Named settings of a simulated key as the control channel and tests give
// them ("name=value"): profile departures, transport identity and the
// card's switches.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keysim/bench/SimulatedKey.h"
#include "keysim/card/CardProfiles.h"

namespace keysim {

using OptionList = std::vector<std::pair<std::string, std::string>>;

// Splits "name=value" words; false (with the word in *error) on a word
// without "=".
bool ParseOptions(const std::vector<std::string>& words, OptionList* options, std::string* error);

// Options that shape the profile (serial, pin, changed, label) and the
// transport (vid, pid, version, report, vendor); the rest stay in *rest.
bool TakeAddOptions(const OptionList& options, ProfileSettings* profile, TransportSettings* transport,
                    OptionList* rest, std::string* error);

// Switches that may change at any time: not-ready, confirm-verify,
// confirm-change, confirm-repersonalise, confirm-seconds,
// verify-get-response, max-df-size, app-status, sm, keypair, tries,
// chip-version, long-item4, model, tag05, timing (none, typical, slow).
bool ApplyKeyOption(SimulatedKey* key, std::string_view name, std::string_view value, std::string* error);

// Decimal, or hexadecimal with "0x".
bool ParseNumber(std::string_view text, unsigned long max, unsigned long* value);

}  // namespace keysim
