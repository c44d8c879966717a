#include "testrig/pkcs11/KeyDeviceBackend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

#include "common/AllowedLabels.h"
#include "common/platform/Platform.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/pin/PinOperations.h"
#include "keydevice/session/KeyListing.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/KeySession.h"
#include "keydevice/session/ProcessMsp.h"
#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace zuveda {
namespace {

constexpr std::size_t kNamesCapacity = 8192;
constexpr std::size_t kTransportSuffix = 2;  // a key name ends in its transport's two digits
constexpr int kProtectedForm = 1;
constexpr int kUserPin = 0;

// Opens and closes a key session around one operation.
class OpenedKey {
 public:
  explicit OpenedKey(const std::string& name) { result_ = keydevice::OpenKeySession(name.c_str(), &session_); }
  ~OpenedKey() { keydevice::CloseKeySession(session_); }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  keydevice::KeySession* Session() const { return session_; }
  std::uint32_t Result() const { return result_; }

 private:
  keydevice::KeySession* session_ = nullptr;
  std::uint32_t result_ = 0;
};

// Trailing blanks and NULs of the token label's 32 bytes are not part of it.
std::string Trimmed(const char* text) {
  std::string s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

class KeyDeviceBackend final : public TokenBackend {
 public:
  std::vector<PluggedKey> Keys() override {
    std::vector<PluggedKey> keys;
    names_.clear();
    char names[kNamesCapacity] = {};
    std::uint32_t count = 0;
    if (keydevice::ListKeys(names, sizeof names, &count) != 0) return keys;
    const char* name = names;
    for (std::uint32_t i = 0; i < count && *name; ++i, name += std::strlen(name) + 1) {
      OpenedKey opened(name);
      if (!opened.Session()) continue;
      PluggedKey key;
      key.devicePath = opened.Session()->deviceName;
      key.tokenLabel = Trimmed(opened.Session()->identity.tokenLabel);
      key.serialNumber = opened.Session()->identity.serialNumber;
      names_.push_back({key.devicePath, name});
      keys.push_back(key);
    }
    return keys;
  }

  bool Containers(const PluggedKey& key, std::vector<Container>* containers) override {
    containers->clear();
    const std::string id = SimulatedKeyId(key);
    if (id.empty()) return false;
    std::string reply;
    std::vector<std::string> names;
    if (!Request("LIST " + id, &reply, &names)) return false;
    for (const std::string& name : names) {
      std::vector<std::string> lines;
      if (!Request("OPEN " + id + " " + name, &reply, &lines)) continue;
      Container container;
      container.name = name;
      for (const std::string& line : lines) {
        // "key SPEC ALGID BITS PUBHEX CERTHEX"
        std::istringstream words(line);
        std::string word, algorithm, publicKey, certificate;
        int spec = 0;
        unsigned bits = 0;
        if (!(words >> word >> spec >> algorithm >> bits >> publicKey >> certificate) || word != "key") continue;
        ContainerKey k;
        k.spec = spec == 2 ? KeySpec::Signature : KeySpec::Exchange;
        // CALG_RSA_SIGN 2400, CALG_RSA_KEYX A400; the SM2 identifiers are the maker's.
        k.algorithm = (algorithm == "2400" || algorithm == "A400") ? KeyAlgorithm::Rsa : KeyAlgorithm::Sm2;
        k.bits = bits;
        if (certificate != "-" && !keysim::wire::Unhex(certificate, &k.certificate)) k.certificate.clear();
        container.keys.push_back(std::move(k));
      }
      containers->push_back(std::move(container));
    }
    return true;
  }

  std::uint32_t VerifyUserPin(const PluggedKey& key, const unsigned char* pin, std::size_t length) override {
    OpenedKey opened(KeyName(key));
    if (!opened.Session()) return opened.Result() == kKeyLockTimeout ? kKeyLockTimeout : kKeyGone;
    // VerifyPin takes the key lock itself.
    return keydevice::VerifyPin(opened.Session(), kProtectedForm, kUserPin, pin, length);
  }

  std::uint32_t Sign(const PluggedKey& key, const std::string& container, KeySpec spec, std::uint32_t hashAlgorithm,
                     const unsigned char* pin, std::size_t pinLength, const Bytes& digest, Bytes* signature) override {
    const std::string id = SimulatedKeyId(key);
    if (id.empty()) return kKeyGone;
    // The key's own exchanges are serialised with every other user's.
    keydevice::KeyLockHandle lock = keydevice::LockKeyByName(key.devicePath.c_str(), keydevice::KeyLockTimeoutMs());
    if (!lock) return kKeyLockTimeout;
    char head[64];
    std::snprintf(head, sizeof head, " %d %04X ", static_cast<int>(spec), static_cast<unsigned>(hashAlgorithm));
    // One buffer, sized first, holds the PIN's hex digits and is wiped.
    const std::string digestHex = keysim::wire::Hex(digest.data(), digest.size());
    std::string line;
    line.reserve(64 + id.size() + container.size() + 2 * pinLength + digestHex.size());
    line.append("CSP SIGN ").append(id).append(" ").append(container).append(head);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < pinLength; ++i) {
      line.push_back(kDigits[pin[i] >> 4]);
      line.push_back(kDigits[pin[i] & 0x0F]);
    }
    line.append(" ").append(digestHex);
    std::string reply;
    const bool signedOk = Connected() && control_->Command(line, &reply);
    message_ = signedOk ? std::string() : Connected() ? control_->LastMessage() : "no connection to keysimd";
    platform::SecureWipe(line.data(), line.size());
    keydevice::UnlockKey(lock);
    if (!signedOk) return ErrorOf(message_);
    Bytes littleEndian;
    if (!keysim::wire::Unhex(reply, &littleEndian)) return kKeyRefused;
    // CryptoAPI's order from the CSP side; PKCS#11 gives big-endian.
    signature->assign(littleEndian.rbegin(), littleEndian.rend());
    return 0;
  }

 private:
  struct Named {
    std::string devicePath;
    std::string name;
  };

  std::string KeyName(const PluggedKey& key) const {
    for (const Named& named : names_)
      if (named.devicePath == key.devicePath) return named.name;
    return {};
  }

  // keysimd's id of the key at this device path, now.
  std::string SimulatedKeyId(const PluggedKey& key) {
    if (!Connected()) return {};
    std::vector<keysim::client::KeyLine> lines;
    if (!control_->Keys(&lines)) return {};
    for (const auto& line : lines)
      if (line.plugged && line.path == key.devicePath) return line.id;
    return {};
  }

  bool Connected() {
    if (control_) return true;
    std::uint16_t port = 0;
    if (!keysim::client::PortFromEnvironment(&port)) return false;
    auto client = std::make_unique<keysim::client::ControlClient>();
    if (!client->Connect(port, keysim::client::BenchFromEnvironment())) return false;
    control_ = std::move(client);
    return true;
  }

  bool Request(const std::string& request, std::string* reply, std::vector<std::string>* lines) {
    if (!Connected()) {
      message_ = "no connection to keysimd";
      return false;
    }
    if (control_->Command("CSP " + request, reply, lines)) return true;
    message_ = control_->LastMessage();
    return false;
  }

  // "csp-error XXXXXXXX reason": the CSP side's last-error value; a wrong
  // or blocked PIN there means the key's counter has moved.
  static std::uint32_t ErrorOf(const std::string& message) {
    constexpr char kPrefix[] = "csp-error ";
    if (message.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return kKeyGone;
    const unsigned long code = std::strtoul(message.c_str() + sizeof kPrefix - 1, nullptr, 16);
    if (code == 0x8010000C) return kKeyGone;  // SCARD_E_NO_SMARTCARD
    if (code == 0x8010006C) return 0x6983;    // SCARD_W_CHV_BLOCKED
    return kKeyRefused;
  }

  std::vector<Named> names_;
  std::unique_ptr<keysim::client::ControlClient> control_;
  std::string message_;
};

keydevice::MSP* processMsp = nullptr;
KeyDeviceBackend* processBackend = nullptr;

}  // namespace

TokenBackend* AttachKeyDeviceBackend() {
  if (processBackend) return processBackend;
  SetDefaultAllowedLabels();
  processMsp = new keydevice::MSP(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(processMsp);
  processBackend = new KeyDeviceBackend();
  return processBackend;
}

void DetachKeyDeviceBackend() {
  delete processBackend;
  processBackend = nullptr;
  keydevice::InstallProcessMsp(nullptr);
  delete processMsp;
  processMsp = nullptr;
  device::ReleaseProcessDeviceApi();
}

}  // namespace zuveda
