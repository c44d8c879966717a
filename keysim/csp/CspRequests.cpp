#include "keysim/csp/CspRequests.h"

#include <openssl/crypto.h>

#include <cstdio>

#include "keysim/card/CardProfiles.h"
#include "keysim/client/WireFormat.h"
#include "keysim/csp/CspCrypto.h"
#include "keysim/csp/CspErrors.h"

namespace keysim::csp {
namespace {

constexpr std::uint8_t kUserPinReference = 0;
constexpr std::size_t kMaxContainers = 32;

std::string Err(const std::string& message) { return "ERR " + message; }

std::string CspError(std::uint32_t value, const std::string& reason) {
  char code[16];
  std::snprintf(code, sizeof code, "%08X", value);
  return "ERR csp-error " + std::string(code) + " " + reason;
}

std::string Counted(std::vector<std::string> lines, std::vector<std::string>* extra) {
  std::string reply = "OK " + std::to_string(lines.size());
  *extra = std::move(lines);
  return reply;
}

std::string HexWord(const Bytes& bytes) { return bytes.empty() ? "-" : ToHex(bytes); }

bool U32Hex(const std::string& word, std::uint32_t* value) {
  if (word.empty() || word.size() > 8) return false;
  std::uint32_t n = 0;
  for (char c : word) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    n = n << 4 | static_cast<std::uint32_t>(d);
  }
  *value = n;
  return true;
}

bool SpecFromWord(const std::string& word, KeySpec* spec) {
  if (word == "sig" || word == "2") *spec = KeySpec::Signature;
  else if (word == "kx" || word == "1") *spec = KeySpec::Exchange;
  else return false;
  return true;
}

// "%20"-style escapes, so that values with spaces travel as one word.
std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t value = 0;
    if (text[i] == '%' && i + 2 < text.size() + 0 && U32Hex(text.substr(i + 1, 2), &value)) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "C=CN/O=QJ%20Bank/CN=Alice" in that order; several of one type allowed.
bool ParseSubject(const std::string& text, CertificateRequest* request) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string part = text.substr(start, end - start);
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    request->subject.emplace_back(part.substr(0, eq), Unescape(part.substr(eq + 1)));
    start = end + 1;
  }
  return true;
}

// The key the request names: an id, or "*" for the first plugged key.
std::string ResolveKey(Bench& bench, const std::string& selector) {
  if (selector != "*") return selector;
  for (const KeySummary& key : bench.Keys())
    if (key.plugged) return key.id;
  return {};
}

// Checks a PIN the caller gave, counting the try on the key's user PIN.
std::uint32_t CheckPin(Card& card, const Bytes& pin) {
  KeyRecord* record = card.FindPin(kUserPinReference);
  if (record == nullptr) return error::kFailed;
  if (record->triesLeft == 0) return error::kPinBlocked;
  const std::string text(pin.begin(), pin.end());
  bool match = false;
  for (bool macForm : {true, false}) {
    Bytes expected = PinVerificationValue(text, macForm);
    match = match || (expected.size() == record->value.size() &&
                      CRYPTO_memcmp(expected.data(), record->value.data(), expected.size()) == 0);
    Wipe(&expected);
  }
  if (!match) {
    --record->triesLeft;
    return error::kWrongPin;
  }
  record->triesLeft = card.Options().pinTryLimit;
  return 0;
}

// The CSP's own prompt, answered as the test set it.
std::uint32_t Prompt(Card& card, PromptPolicy policy) {
  KeyRecord* record = card.FindPin(kUserPinReference);
  if (record == nullptr) return error::kFailed;
  if (record->triesLeft == 0) return error::kPinBlocked;
  if (policy == PromptPolicy::Cancel) return error::kCancelled;
  if (policy == PromptPolicy::WrongPin) {
    --record->triesLeft;
    return error::kWrongPin;
  }
  return 0;
}

// The SM2 key whose public point goes into the Z value of a container's
// SM3 hashes: the signature key first.
const ContainerKey* ZKey(const Container& container) {
  for (KeySpec spec : {KeySpec::Signature, KeySpec::Exchange}) {
    const auto& key = container.Key(spec);
    if (key && key->algorithm == KeyAlgorithm::Sm2) return &*key;
  }
  return nullptr;
}

std::string Add(SimulatedKey& key, const std::vector<std::string>& w) {
  KeySpec spec;
  if (!SpecFromWord(w[4], &spec)) return Err("spec is sig or kx");
  KeyAlgorithm algorithm;
  if (w[5] == "rsa") algorithm = KeyAlgorithm::Rsa;
  else if (w[5] == "sm2") algorithm = KeyAlgorithm::Sm2;
  else return Err("algorithm is rsa or sm2");
  std::uint64_t bits = 0;
  if (!wire::Number(w[6], 4096, &bits) || (algorithm == KeyAlgorithm::Rsa && bits != 1024 && bits != 2048))
    return Err("RSA keys have 1024 or 2048 bits");
  CertificateRequest request;
  bool withCertificate = true;
  for (std::size_t i = 7; i < w.size(); ++i) {
    const std::size_t eq = w[i].find('=');
    const std::string name = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
    if (name == "subject" && ParseSubject(value, &request)) continue;
    if (name == "serial" && FromHex(value, &request.serial) && !request.serial.empty()) continue;
    if (name == "notbefore") request.notBefore = value;
    else if (name == "notafter") request.notAfter = value;
    else if (name == "cert" && value == "none") withCertificate = false;
    else return Err("bad option " + w[i]);
  }
  if (request.subject.empty()) request.subject = {{"CN", w[3]}};
  Container* container = key.csp.Find(w[3]);
  if (!container && key.csp.containers.size() >= kMaxContainers) return Err("too many containers");
  ContainerKey made;
  if (!GenerateKey(algorithm, static_cast<unsigned>(bits), &made)) return Err("key generation failed");
  if (withCertificate && !MakeCertificate(made, request, &made.certificate)) return Err("certificate refused");
  if (!container) {
    key.csp.containers.push_back(Container{});
    container = &key.csp.containers.back();
    container->name = w[3];
  }
  container->Key(spec) = std::move(made);
  return "OK";
}

// GENKEY k NAME SPEC rsa|sm2 BITS PINHEX|-: the PIN (or the prompt) first,
// then a key pair made on the key, without a certificate.
std::string GenerateKeyPair(SimulatedKey& key, Container& container, KeySpec spec, const std::vector<std::string>& w) {
  KeyAlgorithm algorithm;
  if (w[5] == "rsa") algorithm = KeyAlgorithm::Rsa;
  else if (w[5] == "sm2") algorithm = KeyAlgorithm::Sm2;
  else return CspError(error::kBadAlgorithm, "algorithm is rsa or sm2");
  std::uint64_t bits = 0;
  if (!wire::Number(w[6], 4096, &bits) || (algorithm == KeyAlgorithm::Rsa && bits != 1024 && bits != 2048))
    return CspError(error::kBadFlags, "RSA keys have 1024 or 2048 bits");
  Bytes pin;
  if (w[7] != "-" && !wire::Unhex(w[7], &pin)) return Err("bad PIN");
  const std::uint32_t pinResult = w[7] == "-" ? Prompt(key.card, key.csp.prompt) : CheckPin(key.card, pin);
  Wipe(&pin);
  if (pinResult) return CspError(pinResult, "PIN not accepted");
  ContainerKey made;
  if (!GenerateKey(algorithm, static_cast<unsigned>(bits), &made)) return CspError(error::kFailed, "generation failed");
  container.Key(spec) = std::move(made);
  return "OK";
}

std::string OnKey(SimulatedKey& key, const std::vector<std::string>& w, std::vector<std::string>* extra) {
  const std::string& op = w[1];
  CspStore& store = key.csp;
  if (op == "LIST" && w.size() == 3) {
    std::vector<std::string> names;
    for (const Container& c : store.containers) names.push_back(c.name);
    return Counted(std::move(names), extra);
  }
  if (op == "TRIES" && w.size() == 3) {
    KeyRecord* record = key.card.FindPin(kUserPinReference);
    return record ? "OK " + std::to_string(record->triesLeft) : Err("no user PIN");
  }
  if (op == "PROMPT" && w.size() == 4) {
    if (w[3] == "right") store.prompt = PromptPolicy::RightPin;
    else if (w[3] == "cancel") store.prompt = PromptPolicy::Cancel;
    else if (w[3] == "wrong") store.prompt = PromptPolicy::WrongPin;
    else return Err("prompt is right, cancel or wrong");
    return "OK";
  }
  if (op == "FAULT" && w.size() == 4 && w[3] == "clear") {
    store.callFaults.clear();
    return "OK";
  }
  if (op == "FAULT" && w.size() == 5) {
    std::uint32_t value = 0;
    if (!U32Hex(w[4], &value) || value == 0) return Err("error is non-zero hex");
    store.callFaults[w[3]] = value;
    return "OK";
  }
  if (op == "FAULTS" && w.size() == 3) {
    std::string reply = "OK";
    char code[16];
    for (const auto& [call, value] : store.callFaults) {
      std::snprintf(code, sizeof code, "%08X", value);
      reply += " " + call + "=" + code;
    }
    return reply;
  }
  if (w.size() < 4) return Err("CSP request too short");
  const std::string& name = w[3];
  if (op == "ADD" && w.size() >= 7) return Add(key, w);
  if (op == "CREATE" && w.size() == 4) {
    if (store.Find(name)) return CspError(error::kExists, "container " + name + " exists");
    if (store.containers.size() >= kMaxContainers || !wire::ValidPathWord(name)) return CspError(error::kFailed, "no room");
    store.containers.push_back(Container{});
    store.containers.back().name = name;
    return "OK";
  }
  Container* container = store.Find(name);
  // A hash on a context without a container has no key for a Z value.
  if (op == "DIGEST" && w.size() == 6 && (container || name == "-")) {
    std::uint32_t algorithm = 0;
    Bytes data, digest;
    if (!U32Hex(w[4], &algorithm) || !wire::Unhex(w[5], &data)) return Err("bad digest request");
    if (!Digest(algorithm, container ? ZKey(*container) : nullptr, data, &digest))
      return CspError(error::kBadAlgorithm, "no such hash");
    return "OK " + ToHex(digest);
  }
  if (!container) return CspError(error::kBadKeyset, "no container " + name);
  if (op == "OPEN" && w.size() == 4) {
    char line[64];
    std::snprintf(line, sizeof line, "container %08X %08X", container->parameterError, container->certificateError);
    std::vector<std::string> lines{line};
    for (KeySpec spec : {KeySpec::Signature, KeySpec::Exchange}) {
      const auto& k = container->Key(spec);
      if (!k) continue;
      std::snprintf(line, sizeof line, "key %d %04X %u ", static_cast<int>(spec), AlgorithmId(k->algorithm, spec), k->bits);
      lines.push_back(line + ToHex(PublicKey(*k)) + " " + HexWord(k->certificate));
    }
    return Counted(std::move(lines), extra);
  }
  if (op == "REMOVE" && w.size() == 4) {
    store.containers.erase(store.containers.begin() + (container - store.containers.data()));
    return "OK";
  }
  if (op == "BREAK" && w.size() == 6) {
    std::uint32_t value = 0;
    if (!U32Hex(w[5], &value)) return Err("bad error value");
    if (w[4] == "params") container->parameterError = value;
    else if (w[4] == "cert") container->certificateError = value;
    else return Err("break params or cert");
    return "OK";
  }
  KeySpec spec;
  if (w.size() < 5 || !SpecFromWord(w[4], &spec)) return Err("bad key spec");
  if (op == "GENKEY" && w.size() == 8) return GenerateKeyPair(key, *container, spec, w);
  auto& containerKey = container->Key(spec);
  if (!containerKey) return CspError(error::kNoKey, "no such key in " + name);
  if (op == "GETCERT" && w.size() == 5) return "OK " + HexWord(containerKey->certificate);
  if (op == "CERT" && w.size() == 6) {
    if (container->certificateError) return CspError(container->certificateError, "certificate refused");
    Bytes certificate;
    if (!wire::Unhex(w[5], &certificate)) return Err("bad certificate");
    containerKey->certificate = std::move(certificate);
    return "OK";
  }
  if (op == "SIGN" && w.size() == 8) {
    std::uint32_t algorithm = 0;
    Bytes pin, digest, signature;
    if (!U32Hex(w[5], &algorithm) || !wire::Unhex(w[7], &digest) || (w[6] != "-" && !wire::Unhex(w[6], &pin)))
      return Err("bad sign request");
    const bool sm2 = containerKey->algorithm == KeyAlgorithm::Sm2;
    if ((algorithm == kCalgSm3) != sm2 || digest.size() != DigestLength(algorithm))
      return CspError(error::kBadAlgorithm, "hash does not suit the key");
    const std::uint32_t pinResult = w[6] == "-" ? Prompt(key.card, store.prompt) : CheckPin(key.card, pin);
    Wipe(&pin);
    if (pinResult) return CspError(pinResult, "PIN not accepted");
    if (!Sign(*containerKey, algorithm, digest, &signature)) return CspError(error::kFailed, "signing failed");
    return "OK " + ToHex(signature);
  }
  return Err("unknown CSP request " + op);
}

}  // namespace

std::string HandleCspRequest(Bench& bench, const std::vector<std::string>& words, std::vector<std::string>* extra) {
  if (words.size() < 3) return Err("CSP <op> <key> ...");
  const std::string id = ResolveKey(bench, words[2]);
  if (id.empty()) return CspError(error::kNoSmartCard, "no key plugged in");
  std::string reply = CspError(error::kNoSmartCard, "no key " + words[2]);
  bench.WithKey(id, [&](SimulatedKey& key) {
    if (key.plugged) reply = OnKey(key, words, extra);
  });
  return reply;
}

}  // namespace keysim::csp
