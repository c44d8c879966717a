// keysimctl: drives keysimd by hand.
//
//   keysimctl [--port N | --port-file FILE] [--bench NAME] <request words...>
//
// Without --port or --port-file the port comes from KEYSIM_PORT or
// KEYSIM_PORT_FILE. The words are one control request, for example:
//   keysimctl add personalised hid confirm-verify=1
//   keysimctl press k1 ok
//   keysimctl fault k1 notconnected 3
//   keysimctl trace
// Prints the reply after "OK" and any lines that follow it; exits 1 with
// the daemon's reason on stderr when the request is refused.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "keysim/client/KeysimClient.h"
#include "keysim/client/WireFormat.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: keysimctl [--port N | --port-file FILE] [--bench NAME] REQUEST...\n"
               "requests: add PROFILE TRANSPORT [name=value...] | remove ID | unplug ID | replug ID\n"
               "          press ID ok|c | advance ID MS | config ID NAME VALUE | fault ID KIND [COUNT] [VALUE]\n"
               "          ifault hid|disk|cdrom KIND [INDEX] [VALUE] | trace | cleartrace | keys | state ID | reset\n"
               "          blob put|get|del|list ID [NAME] [HEX] | save | shutdown | ping\n"
               "          csp list|open|add|cert|getcert|remove|prompt|fault|break|digest|sign|tries ID|* ...\n"
               "            (keysim/csp/CspRequests.h lists the arguments)\n");
  return 2;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  std::string bench = keysim::client::BenchFromEnvironment();
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::uint64_t n = 0;
    if (a == "--port" && i + 1 < argc && keysim::wire::Number(argv[i + 1], 65535, &n)) {
      port = static_cast<std::uint16_t>(n);
      ++i;
    } else if (a == "--port-file" && i + 1 < argc) {
      std::ifstream in(argv[++i]);
      std::string text;
      if (!(in >> text) || !keysim::wire::Number(text, 65535, &n)) {
        std::fprintf(stderr, "keysimctl: no port in %s\n", argv[i]);
        return 1;
      }
      port = static_cast<std::uint16_t>(n);
    } else if (a == "--bench" && i + 1 < argc) {
      bench = argv[++i];
    } else {
      words.push_back(a);
    }
  }
  if (words.empty()) return Usage();
  if (port == 0 && !keysim::client::PortFromEnvironment(&port)) {
    std::fprintf(stderr, "keysimctl: no port (give --port, --port-file, KEYSIM_PORT or KEYSIM_PORT_FILE)\n");
    return 1;
  }
  keysim::client::ControlClient control;
  if (!control.Connect(port, bench)) {
    std::fprintf(stderr, "keysimctl: no keysimd on 127.0.0.1:%u (bench %s)\n", port, bench.c_str());
    return 1;
  }
  words[0] = Upper(words[0]);
  if ((words[0] == "BLOB" || words[0] == "CSP") && words.size() > 1) words[1] = Upper(words[1]);
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  bool counted = words[0] == "TRACE" || words[0] == "KEYS" || words[0] == "STATE" || (words[0] == "BLOB" && words.size() > 1 && words[1] == "LIST") ||
                 (words[0] == "CSP" && words.size() > 1 && (words[1] == "LIST" || words[1] == "OPEN"));
  std::string reply;
  std::vector<std::string> lines;
  if (!control.Command(line, &reply, counted ? &lines : nullptr)) {
    std::fprintf(stderr, "keysimctl: %s\n", control.LastMessage().c_str());
    return 1;
  }
  if (!counted && !reply.empty()) std::printf("%s\n", reply.c_str());
  for (const std::string& l : lines) std::printf("%s\n", l.c_str());
  return 0;
}
