// bankissue: reads a request text (GetParam 5's answer) and prints the
// bank's answer, a certificate as Base64. Exit 0 issued, 1 usage, 2 refused.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "testrig/bank/BankIssuer.h"

namespace {

void Usage() {
  std::cerr << "usage: bankissue [--pkcs7] [--serial HEX] [--days N] [--subject C=..,O=..,CN=..]\n"
               "                 [--request-out DER] [--cert-out DER] [--ca-out DER] REQUEST.txt|-\n";
}

bool Save(const std::string& path, const bank::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  bank::IssueOptions options;
  std::string input, requestOut, certOut, caOut;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--pkcs7") options.pkcs7 = true;
    else if (arg == "--serial" && hasValue) options.serialHex = argv[++i];
    else if (arg == "--days" && hasValue) options.days = std::atol(argv[++i]);
    else if (arg == "--subject" && hasValue) options.subject = argv[++i];
    else if (arg == "--request-out" && hasValue) requestOut = argv[++i];
    else if (arg == "--cert-out" && hasValue) certOut = argv[++i];
    else if (arg == "--ca-out" && hasValue) caOut = argv[++i];
    else if (input.empty() && (arg == "-" || arg[0] != '-')) input = arg;
    else return Usage(), 1;
  }
  if (input.empty()) return Usage(), 1;
  std::stringstream text;
  if (input == "-") text << std::cin.rdbuf();
  else {
    std::ifstream file(input, std::ios::binary);
    if (!file) return std::cerr << "bankissue: cannot read " << input << "\n", 1;
    text << file.rdbuf();
  }
  bank::Issued issued;
  std::string error;
  if (!bank::Issue(text.str(), options, &issued, &error)) {
    std::cerr << "bankissue: refused: " << error << "\n";
    if (!requestOut.empty() && !issued.request.empty()) Save(requestOut, issued.request);
    return 2;
  }
  if ((!requestOut.empty() && !Save(requestOut, issued.request)) ||
      (!certOut.empty() && !Save(certOut, issued.certificate)) || (!caOut.empty() && !Save(caOut, issued.caCertificate)))
    return std::cerr << "bankissue: cannot write an output file\n", 1;
  std::fwrite(issued.answer.data(), 1, issued.answer.size(), stdout);
  if (!options.pkcs7) std::fputc('\n', stdout);
  return 0;
}
