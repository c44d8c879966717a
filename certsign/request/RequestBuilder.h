// The PKCS#10 CertificationRequest in two halves: the request info to be
// signed, then the request around it and its signature. Results are 0 or
// the DER writers' negative values; *length carries the capacity in and the
// length out (0 on failure).
#pragma once

namespace certsign {

inline constexpr int kRequestAlgorithmRsa = 1;
inline constexpr int kRequestAlgorithmSm2 = 2;

// FinishRequest's signature algorithms.
inline constexpr int kMd5WithRsa = 0;
inline constexpr int kSha1WithRsa = 1;
inline constexpr int kSha256WithRsa = 2;
inline constexpr int kSm2WithSm3 = 5;

inline constexpr int kRequestUnknownAlgorithm = -2005;
inline constexpr int kRequestStepFailed = -2010;

// Name from "KEY=value,..." with the keys C, O, OU and CN in either case,
// RDNs in the order C, O, OU, CN, values as UTF8String. Its length, or a
// negative value.
int BuildSubjectName(const char* text, int textLength, unsigned char* output, int capacity);

// version 0, subject, subjectPKInfo (RSA: the modulus magnitude with 65537;
// SM2: X then Y), attributes A0 00, in one SEQUENCE.
int BuildRequestInfo(unsigned char* output, int* length, const char* subject, int subjectLength,
                     const unsigned char* publicKey, int keyLength, int algorithm);

// SEQUENCE { request info, signature algorithm, BIT STRING signature }.
int FinishRequest(unsigned char* output, int* length, const unsigned char* requestInfo, int infoLength,
                  const unsigned char* signature, int signatureLength, int signatureAlgorithm);

}  // namespace certsign
