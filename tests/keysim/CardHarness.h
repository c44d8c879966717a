// A simulated key on a manual clock, driven by command texts as the host's
// templates print them.
#pragma once

#include <cstdint>
#include <string>

#include "CardOracle.h"
#include "keysim/card/Card.h"
#include "keysim/card/CardProfiles.h"

struct Answer {
  std::string data;  // response data in hex, without the status word
  std::uint16_t sw = 0;
};

class CardHarness {
 public:
  explicit CardHarness(keysim::Profile profile = keysim::Profile::Personalised) {
    keysim::LoadProfile(profile, keysim::ProfileSettings{}, &card);
    card.PowerUp();
  }

  // Plain command; the last two answer bytes are the status word.
  Answer Send(const std::string& hex) {
    keysim::Bytes answer = card.Exchange(oracle::Hex(hex), nullptr);
    return Split(answer);
  }

  // The answer bytes as they leave the key.
  oracle::Bytes Raw(const oracle::Bytes& wire) { return card.Exchange(wire, nullptr); }

  static Answer Split(const oracle::Bytes& answer) {
    Answer a;
    if (answer.size() < 2) return a;
    a.data = oracle::Hex(oracle::Bytes(answer.begin(), answer.end() - 2));
    a.sw = static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
    return a;
  }

  // SELECT of the application with its control information fetched.
  void SelectApplication() {
    Answer select = Send("00A4000002ADF1");
    char getResponse[16];
    std::snprintf(getResponse, sizeof getResponse, "00C00000%02X", select.sw & 0xFF);
    Send(getResponse);
  }

  oracle::Bytes Challenge() { return oracle::Hex(Send("0084000008").data); }

  keysim::ManualClock clock;
  keysim::Card card{clock};
};
