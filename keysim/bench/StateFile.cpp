#include "keysim/bench/StateFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "keysim/client/WireFormat.h"
#include "keysim/csp/CspStateLines.h"

namespace keysim {
namespace {

constexpr const char* kHeader = "keysim-state 1";
constexpr std::size_t kMaxDepth = 8;

std::string H(const Bytes& bytes) { return wire::Hex(bytes.data(), bytes.size()); }
std::string H(const std::string& text) { return wire::Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); }
std::string N(unsigned long value) { return std::to_string(value); }

void WriteFiles(std::ostream& out, const CardFile& file, int depth) {
  out << "file " << depth << " " << static_cast<int>(file.kind) << " " << file.fid << " " << file.size << " "
      << N(file.access[0]) << " " << N(file.access[1]) << " " << N(file.sfi) << " " << H(file.descriptor) << " "
      << H(file.dfName) << " " << H(file.content) << "\n";
  for (const KeyRecord& key : file.keys)
    out << "keyrec " << N(key.type) << " " << N(key.id) << " " << N(key.access[0]) << " " << N(key.access[1]) << " "
        << N(key.attributes[0]) << " " << N(key.attributes[1]) << " " << H(key.value) << " " << N(key.triesLeft) << " "
        << (key.changed ? 1 : 0) << "\n";
  for (const auto& child : file.children) WriteFiles(out, *child, depth + 1);
}

void WriteKey(std::ostream& out, const SimulatedKey& key) {
  const TransportSettings& t = key.transport;
  const CardIdentity& id = key.card.Identity();
  const CardOptions& o = key.card.Options();
  out << "key " << key.Id() << " " << (key.plugged ? 1 : 0) << "\n";
  out << "transport " << TransportName(t.kind) << " " << t.vendorId << " " << t.productId << " " << t.versionNumber
      << " " << t.reportLength << " " << H(t.vendorName) << " " << t.notReadyReads << "\n";
  out << "path " << key.path << "\n";
  out << "identity " << H(id.tag01) << " " << id.chipType << " " << H(id.chipSerial) << " " << H(id.tag04) << " "
      << (id.hasTag05 ? 1 : 0) << " " << N(id.modelCharacter) << " " << H(id.serialNumber) << " " << H(id.chipData)
      << " " << N(id.chipVersion) << " " << (id.longItem4 ? 1 : 0) << "\n";
  out << "options " << static_cast<int>(o.sm) << " " << static_cast<int>(o.keyPair) << " " << o.confirmVerify << " "
      << o.confirmChangePin << " " << o.confirmRepersonalise << " " << N(o.confirmSeconds) << " "
      << o.verifyViaGetResponse << " " << o.maxDedicatedFileSize << " " << o.applicationStatus << " "
      << N(o.pinTryLimit) << "\n";
  out << "transportvalue " << H(key.card.TransportValue()) << "\n";
  out << "keypair " << (key.card.KeyPair() ? H(key.card.KeyPair()->PrivateDer()) : std::string("-")) << "\n";
  if (const CardFile* mf = key.card.MasterFile()) WriteFiles(out, *mf, 0);
  for (const auto& [name, data] : key.blobs) out << "blob " << name << " " << H(data) << "\n";
  csp::WriteStateLines(out, key.csp);
  out << "end\n";
}

// Reads the words of one line into typed fields, failing on the first
// malformed one.
class Fields {
 public:
  explicit Fields(const std::vector<std::string>& words) : words_(words) {}
  bool Num(unsigned long max, unsigned long* value) {
    std::uint64_t n = 0;
    if (next_ >= words_.size() || !wire::Number(words_[next_++], max, &n)) return ok_ = false;
    *value = static_cast<unsigned long>(n);
    return true;
  }
  template <typename T>
  T Get(unsigned long max) {
    unsigned long value = 0;
    Num(max, &value);
    return static_cast<T>(value);
  }
  Bytes HexBytes() {
    Bytes out;
    if (next_ >= words_.size() || !wire::Unhex(words_[next_++], &out)) ok_ = false;
    return out;
  }
  std::string Text() {
    Bytes bytes = HexBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Word() { return next_ < words_.size() ? words_[next_++] : (ok_ = false, std::string()); }
  bool Ok() const { return ok_ && next_ == words_.size(); }

 private:
  const std::vector<std::string>& words_;
  std::size_t next_ = 1;
  bool ok_ = true;
};

}  // namespace

std::vector<std::string> CardStateLines(const Card& card) {
  std::ostringstream out;
  out << "transportvalue " << H(card.TransportValue()) << "\n";
  if (const CardFile* mf = card.MasterFile()) WriteFiles(out, *mf, 0);
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool SaveBench(const Bench& bench, const std::string& path, std::string* error) {
  std::ostringstream out;
  out << kHeader << "\n";
  bench.ForEachKey([&](const SimulatedKey& key) { WriteKey(out, key); });
  std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) {
      *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot rename " + temporary;
    return false;
  }
  return true;
}

bool LoadBench(Bench* bench, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) {
    *error = "not a keysim state file: " + path;
    return false;
  }
  std::vector<std::unique_ptr<SimulatedKey>> keys;
  std::unique_ptr<SimulatedKey> key;
  std::unique_ptr<CardFile> root;
  std::vector<CardFile*> stack;
  TransportSettings transport;
  bool plugged = true;
  std::string id;
  int lineNumber = 1;
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    std::vector<std::string> w = wire::Words(line);
    if (w.empty()) continue;
    Fields f(w);
    if (w[0] == "key") {
      id = f.Word();
      plugged = f.Get<int>(1) != 0;
      if (!f.Ok() || id.size() < 2 || id[0] != 'k') return fail("bad key line");
    } else if (w[0] == "transport") {
      if (!TransportFromName(f.Word(), &transport.kind)) return fail("bad transport");
      transport.vendorId = f.Get<std::uint16_t>(0xFFFF);
      transport.productId = f.Get<std::uint16_t>(0xFFFF);
      transport.versionNumber = f.Get<std::uint16_t>(0xFFFF);
      transport.reportLength = f.Get<std::uint16_t>(4096);
      transport.vendorName = f.Text();
      transport.notReadyReads = f.Get<std::uint32_t>(1000);
      if (!f.Ok()) return fail("bad transport line");
    } else if (w[0] == "path") {
      if (w.size() != 2 || id.empty()) return fail("bad path line");
      key = std::make_unique<SimulatedKey>(id, bench->ClockSource(), transport, w[1]);
      key->plugged = plugged;
      root.reset();
      stack.clear();
    } else if (!key) {
      return fail("entry outside a key");
    } else if (w[0] == "identity") {
      CardIdentity& i = key->card.Identity();
      i.tag01 = f.HexBytes();
      i.chipType = f.Get<std::uint16_t>(0xFFFF);
      i.chipSerial = f.HexBytes();
      i.tag04 = f.HexBytes();
      i.hasTag05 = f.Get<int>(1) != 0;
      i.modelCharacter = f.Get<std::uint8_t>(0xFF);
      i.serialNumber = f.Text();
      i.chipData = f.HexBytes();
      i.chipVersion = f.Get<std::uint8_t>(0xFF);
      i.longItem4 = f.Get<int>(1) != 0;
      if (!f.Ok() || i.tag01.size() != 2 || i.tag04.size() != 4) return fail("bad identity line");
    } else if (w[0] == "options") {
      CardOptions& o = key->card.Options();
      o.sm = static_cast<SmSupport>(f.Get<int>(2));
      o.keyPair = static_cast<KeyPairState>(f.Get<int>(2));
      o.confirmVerify = f.Get<int>(1) != 0;
      o.confirmChangePin = f.Get<int>(1) != 0;
      o.confirmRepersonalise = f.Get<int>(1) != 0;
      o.confirmSeconds = f.Get<std::uint8_t>(255);
      o.verifyViaGetResponse = f.Get<int>(1) != 0;
      o.maxDedicatedFileSize = f.Get<std::uint16_t>(0xFFFF);
      o.applicationStatus = f.Get<std::uint16_t>(0xFFFF);
      o.pinTryLimit = f.Get<std::uint8_t>(15);
      if (!f.Ok()) return fail("bad options line");
    } else if (w[0] == "transportvalue") {
      key->card.SetTransportValue(f.HexBytes());
      if (!f.Ok()) return fail("bad transport value");
    } else if (w[0] == "keypair") {
      Bytes der = f.HexBytes();
      if (!f.Ok()) return fail("bad key pair line");
      if (!der.empty()) {
        auto pair = crypto::RsaKeyPair::FromDer(der);
        if (!pair) return fail("bad key pair");
        key->card.SetKeyPair(std::move(pair));
      }
    } else if (w[0] == "file") {
      std::size_t depth = f.Get<std::size_t>(kMaxDepth);
      auto file = std::make_unique<CardFile>();
      file->kind = static_cast<FileKind>(f.Get<int>(3));
      file->fid = f.Get<std::uint16_t>(0xFFFF);
      file->size = f.Get<std::uint16_t>(0xFFFF);
      file->access[0] = f.Get<std::uint8_t>(0xFF);
      file->access[1] = f.Get<std::uint8_t>(0xFF);
      file->sfi = f.Get<std::uint8_t>(0x1F);
      file->descriptor = f.HexBytes();
      file->dfName = f.Text();
      file->content = f.HexBytes();
      if (!f.Ok() || depth > stack.size() || (depth == 0) != (root == nullptr)) return fail("bad file line");
      stack.resize(depth);
      CardFile* added = nullptr;
      if (depth == 0) {
        root = std::move(file);
        added = root.get();
      } else {
        added = stack.back()->Adopt(std::move(file));
      }
      stack.push_back(added);
    } else if (w[0] == "keyrec") {
      KeyRecord record;
      record.type = f.Get<std::uint8_t>(0xFF);
      record.id = f.Get<std::uint8_t>(0xFF);
      record.access[0] = f.Get<std::uint8_t>(0xFF);
      record.access[1] = f.Get<std::uint8_t>(0xFF);
      record.attributes[0] = f.Get<std::uint8_t>(0xFF);
      record.attributes[1] = f.Get<std::uint8_t>(0xFF);
      record.value = f.HexBytes();
      record.triesLeft = f.Get<std::uint8_t>(15);
      record.changed = f.Get<int>(1) != 0;
      if (!f.Ok() || stack.empty()) return fail("bad key record");
      stack.back()->keys.push_back(std::move(record));
    } else if (w[0] == "blob") {
      if (w.size() != 3 || !wire::ValidBenchName(w[1])) return fail("bad blob line");
      Bytes data;
      if (!wire::Unhex(w[2], &data)) return fail("bad blob data");
      key->blobs[w[1]] = std::move(data);
    } else if (csp::IsStateLine(w)) {
      std::string lineError;
      if (!csp::ReadStateLine(w, &key->csp, &lineError)) return fail(lineError);
    } else if (w[0] == "end") {
      key->card.SetMasterFile(std::move(root));
      key->card.PowerUp();
      key->card.TakeDirty();
      keys.push_back(std::move(key));
      id.clear();
    } else {
      return fail("unknown entry " + w[0]);
    }
  }
  if (key) return fail("key without end");
  for (auto& k : keys) bench->Adopt(std::move(k));
  return true;
}

}  // namespace keysim
