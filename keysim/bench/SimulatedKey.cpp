#include "keysim/bench/SimulatedKey.h"

#include "keysim/transport/Frames.h"

namespace keysim {

void SimulatedKey::Deliver(const Bytes& command, ExchangeTrace* trace) {
  TraceEntry entry;
  entry.keyId = id_;
  entry.transport = transport.kind;
  entry.wireCommand = command;
  answerFrame.reset();
  notReadyLeft = 0;
  pendingDelayMs = 0;
  if (faults.drop > 0) {
    --faults.drop;
    entry.fault = "dropped";
    trace->Add(std::move(entry));
    return;
  }
  ExchangeRecord record;
  Bytes answer = card.Exchange(command, &record);
  if (IsHid(transport.kind)) timing.CommandArrived(record, transport.reportLength, clock_.NowUs());
  entry.wrapped = record.wrapped;
  entry.raw = record.raw;
  entry.command = std::move(record.command);
  entry.response = std::move(record.response);
  Bytes frame = ResponseFrame(answer);
  if (faults.hostile > 0) {
    --faults.hostile;
    frame[1] = 0xFF;
    frame[2] = 0xFF;
    entry.fault = "hostile";
  } else if (faults.corrupt > 0 && frame.size() > kFrameHeaderLength) {
    --faults.corrupt;
    frame.back() ^= 0xFF;
    entry.fault = "corrupted";
  }
  entry.wireAnswer = frame;
  answerFrame = std::move(frame);
  notReadyLeft = transport.notReadyReads;
  if (faults.slowAnswers > 0) {
    --faults.slowAnswers;
    pendingDelayMs = faults.slowMs;
  }
  trace->Add(std::move(entry));
}

void SimulatedKey::Unplug() {
  plugged = false;
  answerFrame.reset();
  notReadyLeft = 0;
  pendingDelayMs = 0;
}

void SimulatedKey::Replug() {
  plugged = true;
  ++generation;
  card.PowerUp();
}

}  // namespace keysim
