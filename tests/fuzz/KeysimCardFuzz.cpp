// keysim's command parser and card, as keysimd feeds them bytes from any
// local program: a run of commands on a personalised key, each either plain
// or carried in a HID report or a mass-storage request.
#include <cstring>

#include "keysim/bench/Bench.h"
#include "keysim/bench/InProcessDevice.h"
#include "keysim/card/Card.h"
#include "keysim/card/CardProfiles.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t profile = input.Byte();
  keysim::ManualClock clock;
  keysim::Card card(clock);
  keysim::LoadProfile(profile & 1 ? keysim::Profile::OlderChip : keysim::Profile::Personalised, {}, &card);
  card.Options().confirmVerify = (profile & 2) != 0;
  card.PowerUp();
  for (int i = 0; i < 64 && !input.Empty(); ++i) {
    const std::uint8_t kind = input.Byte();
    const keysim::Bytes command = input.LongPiece();
    if (kind == 0xB0) card.Press(keysim::Button::Ok);
    if (kind == 0xB1) card.AdvanceClock(1000 * (command.empty() ? 1 : command[0]));
    keysim::ExchangeRecord record;
    const keysim::Bytes answer = card.Exchange(command, &record);
    // Every answer ends with a status word, except the raw reset's.
    FUZZ_CHECK(record.raw || answer.size() >= 2);
    FUZZ_CHECK(answer.size() <= 4096);
  }
  return 0;
}
