// The keys that tests start from, built as the host's initialisation would
// have left them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "keysim/card/Card.h"

namespace keysim {

enum class Profile {
  Personalised,        // newer chip, PIN changed by the user, file 00EF present
  InitialPin,          // newer chip still on the initial PIN
  OlderChip,           // chipVersion below 64, no 00EF (ASCII PIN blocks), EF 0006 marks the change
  Blank,               // older chip with only the master file and its key
  LockedPin,           // newer chip, user PIN blocked
  NoSecureMessaging,   // newer chip answering 0x6D00 to secure messaging
  ForeignIssuer,       // another bank's label in EF 0001
  ApplicationRefused,  // SELECT of the application answers 0x6985
};

bool ProfileFromName(std::string_view name, Profile* profile);
const char* ProfileName(Profile profile);

// Departures from a profile's defaults.
struct ProfileSettings {
  unsigned index = 1;             // numbers the serial numbers of several keys
  std::string serialNumber;       // empty: "ZKQJ24" and 11 digits of the index
  std::string userPin;            // empty: the profile's
  std::optional<bool> pinChanged; // the "PIN changed" mark (status bit or EF 0006)
  std::string issuerLabel;        // empty: the profile's
  std::string secondPin;          // empty: values::kSecondPin
  Bytes masterFileKey;            // empty: values::kMasterFileKey
};

void LoadProfile(Profile profile, const ProfileSettings& settings, Card* card);

// The 160-byte token information block that initialisation writes to EF 0003.
Bytes TokenInformationBlock(const std::string& label, const Bytes& chipSerial);

// The verification value a key holds for a PIN: the PIN block as a MAC
// (keys with file 00EF) or in its ASCII form.
Bytes PinVerificationValue(const std::string& pin, bool macForm);

}  // namespace keysim
