#include "keysim/timing/KeyTiming.h"

namespace keysim {
namespace {

constexpr std::int64_t kMs = 1000;

// Full-speed USB: 1 ms frames, 64-byte packets on the control endpoint. A
// transfer waits for its frame and its set-up stage (about a frame in all),
// then moves about 50 us per data packet (64 bytes at 12 Mbit/s with token,
// handshake and bit stuffing).
constexpr std::int64_t kTransferSetUpUs = 1000;
constexpr std::int64_t kPacketUs = 50;
constexpr std::uint32_t kPacketBytes = 64;

constexpr std::int64_t kSlowFactor = 4;

// Typical processing times of the chip, in microseconds.
constexpr std::int64_t kOtherCommandUs = 2 * kMs;         // status answers, unknown commands
constexpr std::int64_t kSelectUs = 3 * kMs;               // file system walk
constexpr std::int64_t kReadBaseUs = 2 * kMs;             // READ BINARY, GET RESPONSE: set-up
constexpr std::int64_t kReadByteUs = 15;                  // ... and per byte from non-volatile memory
constexpr std::int64_t kWriteBaseUs = 1 * kMs;            // UPDATE BINARY: set-up
constexpr std::int64_t kWritePageUs = 4 * kMs;            // ... and per 64-byte page erased and written
constexpr std::uint32_t kPageBytes = 64;
constexpr std::int64_t kChallengeUs = 3 * kMs;            // true random number generator
constexpr std::int64_t kKeyDataUs = 3 * kMs;              // identity and file information
constexpr std::int64_t kPinCheckUs = 30 * kMs;            // PIN block decipher, try counter written twice
constexpr std::int64_t kPinChangeUs = 45 * kMs;           // ... and the new PIN written
constexpr std::int64_t kPollUs = 2 * kMs;                 // a poll while a button is awaited
constexpr std::int64_t kPublicKeyUs = 5 * kMs;            // reading out the RSA public key
constexpr std::int64_t kRsaPrivateUs = 80 * kMs;          // RSA-1024 private-key operation (coprocessor)
constexpr std::int64_t kRsaGenerateUs = 3000 * kMs;       // RSA-1024 key-pair generation
constexpr std::int64_t kAuthenticateUs = 5 * kMs;         // triple-DES check of the host's cryptogram
constexpr std::int64_t kEraseUs = 150 * kMs;              // erasing a directory's files
constexpr std::int64_t kCreateUs = 20 * kMs;              // allocating and writing a file header
constexpr std::int64_t kSecureMessagingUs = 2 * kMs;      // unwrap and MAC check, wrap and MAC
constexpr std::int64_t kResetUs = 10 * kMs;               // warm reset and ATR

std::int64_t TypicalUs(const ExchangeRecord& record) {
  if (record.raw) return kResetUs;
  const Bytes& c = record.command;
  if (c.size() < 4) return kOtherCommandUs;
  const std::uint8_t ins = c[1];
  const std::uint8_t p1 = c[2];
  const bool hasData = c.size() > 5;
  const std::size_t answered = record.response.size() >= 2 ? record.response.size() - 2 : 0;
  const std::size_t written = hasData ? c.size() - 5 : 0;
  switch (ins) {
    case 0xA4: return kSelectUs;
    case 0xB0:
    case 0xC0: return kReadBaseUs + kReadByteUs * static_cast<std::int64_t>(answered);
    case 0xD6: return kWriteBaseUs + kWritePageUs * static_cast<std::int64_t>((written + kPageBytes - 1) / kPageBytes);
    case 0x84: return kChallengeUs;
    case 0x32:
    case 0x34: return kKeyDataUs;
    // Without data these poll for the key's button.
    case 0x20: return hasData ? kPinCheckUs : kPollUs;
    case 0x5E: return hasData ? kPinChangeUs : kPollUs;
    case 0xF4: return p1 == 0x01 ? kRsaPrivateUs : p1 == 0x00 ? kPublicKeyUs : kOtherCommandUs;
    case 0xF6: return kRsaGenerateUs;
    case 0x82: return kAuthenticateUs;
    case 0x0E: return kEraseUs;
    case 0xE0:
    case 0xD4: return kCreateUs;
    case 0x2A: return kCreateUs / 2;
    case 0xEE: return kAuthenticateUs;
    default: return kOtherCommandUs;
  }
}

}  // namespace

bool TimingProfileFromName(std::string_view name, TimingProfile* profile) {
  if (name == "none") *profile = TimingProfile::None;
  else if (name == "typical") *profile = TimingProfile::Typical;
  else if (name == "slow") *profile = TimingProfile::Slow;
  else return false;
  return true;
}

const char* TimingProfileName(TimingProfile profile) {
  switch (profile) {
    case TimingProfile::Typical: return "typical";
    case TimingProfile::Slow: return "slow";
    default: return "none";
  }
}

std::int64_t ProcessingUs(TimingProfile profile, const ExchangeRecord& record) {
  if (profile == TimingProfile::None) return 0;
  std::int64_t us = TypicalUs(record);
  if (record.wrapped) us += kSecureMessagingUs;
  return profile == TimingProfile::Slow ? us * kSlowFactor : us;
}

std::int64_t ReportTransferUs(TimingProfile profile, std::uint32_t reportLength) {
  if (profile == TimingProfile::None) return 0;
  // Report ID 0 does not travel on the bus.
  const std::uint32_t bytes = reportLength > 0 ? reportLength - 1 : 0;
  const std::uint32_t packets = bytes == 0 ? 1 : (bytes + kPacketBytes - 1) / kPacketBytes;
  return kTransferSetUpUs + kPacketUs * packets;
}

std::int64_t KeyTiming::CommandArrived(const ExchangeRecord& record, std::uint32_t reportLength, std::int64_t nowUs) {
  const std::int64_t transfer = ReportTransferUs(profile, reportLength);
  const std::int64_t processing = ProcessingUs(profile, record);
  readyAtUs_ = nowUs + transfer + processing;
  ++totals_.exchanges;
  totals_.processingUs += processing;
  totals_.transferUs += transfer;
  return transfer;
}

std::int64_t KeyTiming::Read(bool deliversAnswer, std::uint32_t reportLength) {
  const std::int64_t transfer = ReportTransferUs(profile, reportLength);
  ++totals_.reads;
  if (deliversAnswer) totals_.transferUs += transfer;
  return transfer;
}

}  // namespace keysim
