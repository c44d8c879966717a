// The bank's registration server in miniature, for tests and the demo: it
// opens a request text as GetParam 5 returns it and issues a certificate
// from a test CA made on the fly.
#pragma once

#include <string>
#include <vector>

namespace bank {

using Bytes = std::vector<unsigned char>;

struct IssueOptions {
  std::string serialHex = "01";   // the certificate's serial number
  long days = 365;                // validity from now
  std::string subject;            // "C=CN,O=...,CN=..."; empty: the request's subject
  bool pkcs7 = false;             // a certificates-only PKCS#7 in 64-character lines
};

struct Issued {
  Bytes request;      // the decrypted PKCS#10, DER
  Bytes certificate;  // the issued certificate, DER
  Bytes caCertificate;
  std::string answer; // Base64, as the bank sends it
};

// Decrypts the Base64 text under the request key. Empty on failure, with
// the reason in *error.
Bytes DecryptRequest(const std::string& text, std::string* error);

// Decrypts, checks the PKCS#10 (signature, subject, key) and issues. False
// with a clear reason in *error when any step fails.
bool Issue(const std::string& text, const IssueOptions& options, Issued* out, std::string* error);

// Base64 of bytes, in lines of `lineLength` characters ended by CR LF when
// lineLength > 0.
std::string Base64(const Bytes& bytes, std::size_t lineLength);

}  // namespace bank
