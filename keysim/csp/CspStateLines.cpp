// cspprompt POLICY
// cspcontainer NAMEHEX PARAMERR CERTERR
// cspkey SPEC ALG BITS PRIVATEHEX CERTHEX    (for the container above it)
#include "keysim/csp/CspStateLines.h"

#include "keysim/client/WireFormat.h"

namespace keysim::csp {
namespace {

constexpr std::size_t kMaxContainers = 32;

std::string H(const Bytes& bytes) { return wire::Hex(bytes.data(), bytes.size()); }

bool Num(const std::string& word, std::uint64_t max, std::uint64_t* value) { return wire::Number(word, max, value); }

}  // namespace

void WriteStateLines(std::ostream& out, const CspStore& store) {
  out << "cspprompt " << static_cast<int>(store.prompt) << "\n";
  for (const Container& c : store.containers) {
    out << "cspcontainer " << wire::Hex(reinterpret_cast<const std::uint8_t*>(c.name.data()), c.name.size()) << " "
        << c.parameterError << " " << c.certificateError << "\n";
    for (KeySpec spec : {KeySpec::Signature, KeySpec::Exchange}) {
      const auto& k = c.Key(spec);
      if (k)
        out << "cspkey " << static_cast<int>(spec) << " " << static_cast<int>(k->algorithm) << " " << k->bits << " "
            << H(k->privateKey) << " " << H(k->certificate) << "\n";
    }
  }
}

bool IsStateLine(const std::vector<std::string>& w) {
  return !w.empty() && (w[0] == "cspprompt" || w[0] == "cspcontainer" || w[0] == "cspkey");
}

bool ReadStateLine(const std::vector<std::string>& w, CspStore* store, std::string* error) {
  std::uint64_t a = 0, b = 0, c = 0;
  if (w[0] == "cspprompt") {
    if (w.size() != 2 || !Num(w[1], 2, &a)) return *error = "bad cspprompt line", false;
    store->prompt = static_cast<PromptPolicy>(a);
    return true;
  }
  if (w[0] == "cspcontainer") {
    Bytes name;
    if (w.size() != 4 || !wire::Unhex(w[1], &name) || name.empty() || !Num(w[2], 0xFFFFFFFF, &a) ||
        !Num(w[3], 0xFFFFFFFF, &b) || store->containers.size() >= kMaxContainers)
      return *error = "bad cspcontainer line", false;
    Container container;
    container.name.assign(name.begin(), name.end());
    container.parameterError = static_cast<std::uint32_t>(a);
    container.certificateError = static_cast<std::uint32_t>(b);
    store->containers.push_back(std::move(container));
    return true;
  }
  ContainerKey key;
  if (w.size() != 6 || store->containers.empty() || !Num(w[1], 2, &a) || a == 0 || !Num(w[2], 1, &b) ||
      !Num(w[3], 4096, &c) || !wire::Unhex(w[4], &key.privateKey) || !wire::Unhex(w[5], &key.certificate))
    return *error = "bad cspkey line", false;
  key.algorithm = static_cast<KeyAlgorithm>(b);
  key.bits = static_cast<unsigned>(c);
  store->containers.back().Key(static_cast<KeySpec>(a)) = std::move(key);
  return true;
}

}  // namespace keysim::csp
