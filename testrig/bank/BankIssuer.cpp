#include "testrig/bank/BankIssuer.h"

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <memory>

#include "certsign/request/RequestKey.h"

namespace bank {
namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Req = std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>>;
using P7 = std::unique_ptr<PKCS7, Deleter<PKCS7, PKCS7_free>>;

// GM/T's default signer identity, with which the key signs its requests.
constexpr char kSm2Id[] = "1234567812345678";

bool IsSm2(EVP_PKEY* key) {
  char group[32] = "";
  return EVP_PKEY_get_group_name(key, group, sizeof group, nullptr) && std::string(group) == "SM2";
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

Bytes Der(X509* cert) {
  unsigned char* out = nullptr;
  const int n = i2d_X509(cert, &out);
  Bytes der(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return der;
}

// "C=CN,O=Bank,CN=Name" into a name; false on a malformed or unknown field.
bool ParseName(const std::string& text, X509_NAME* name) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string field = text.substr(at, end - at);
    const std::size_t eq = field.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    if (!X509_NAME_add_entry_by_txt(name, field.substr(0, eq).c_str(), MBSTRING_UTF8,
                                    reinterpret_cast<const unsigned char*>(field.c_str() + eq + 1), -1, -1, 0))
      return false;
    at = end + 1;
  }
  return true;
}

bool SignWith(X509* cert, EVP_PKEY* key) {
  if (!IsSm2(key)) return X509_sign(cert, key, EVP_sha256()) > 0;
  MdCtx md(EVP_MD_CTX_new());
  PkeyCtx pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!md || !pctx || EVP_PKEY_CTX_set1_id(pctx.get(), kSm2Id, sizeof kSm2Id - 1) <= 0) return false;
  EVP_MD_CTX_set_pkey_ctx(md.get(), pctx.get());  // the context does not take it over
  return EVP_DigestSignInit(md.get(), nullptr, EVP_sm3(), nullptr, key) > 0 && X509_sign_ctx(cert, md.get()) > 0;
}

bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  const bool added = extension && X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
  return added;
}

// A self-signed CA of the request's algorithm, made for this one issue.
bool MakeCa(bool sm2, Pkey* key, Cert* cert) {
  key->reset(sm2 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2") : EVP_RSA_gen(2048));
  cert->reset(X509_new());
  if (!*key || !*cert) return false;
  X509* x = cert->get();
  X509_NAME* name = X509_get_subject_name(x);
  return X509_set_version(x, 2) && ASN1_INTEGER_set(X509_get_serialNumber(x), 1) &&
         X509_gmtime_adj(X509_getm_notBefore(x), 0) && X509_time_adj_ex(X509_getm_notAfter(x), 3650, 0, nullptr) &&
         ParseName(sm2 ? "C=CN,O=Test Bank,CN=Test Bank SM2 CA" : "C=CN,O=Test Bank,CN=Test Bank RSA CA", name) &&
         X509_set_issuer_name(x, name) && X509_set_pubkey(x, key->get()) &&
         AddExtension(x, x, NID_basic_constraints, "critical,CA:TRUE") &&
         AddExtension(x, x, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         AddExtension(x, x, NID_subject_key_identifier, "hash") && SignWith(x, key->get());
}

// The key must be one the USB key makes: RSA 1024 or 2048, or SM2.
bool KeyAcceptable(EVP_PKEY* key, std::string* error) {
  if (IsSm2(key)) return true;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return Fail(error, "the request's key is neither RSA nor SM2");
  const int bits = EVP_PKEY_get_bits(key);
  if (bits != 1024 && bits != 2048)
    return Fail(error, "the request's RSA key has " + std::to_string(bits) + " bits, not 1024 or 2048");
  return true;
}

bool SubjectHasCommonName(X509_REQ* req) {
  return X509_NAME_get_index_by_NID(X509_REQ_get_subject_name(req), NID_commonName, -1) >= 0;
}

std::string CertsOnlyPkcs7(X509* cert, X509* ca) {
  P7 p7(PKCS7_new());
  if (!p7 || !PKCS7_set_type(p7.get(), NID_pkcs7_signed) || !PKCS7_content_new(p7.get(), NID_pkcs7_data) ||
      !PKCS7_add_certificate(p7.get(), cert) || !PKCS7_add_certificate(p7.get(), ca))
    return "";
  unsigned char* out = nullptr;
  const int n = i2d_PKCS7(p7.get(), &out);
  const Bytes der(out, out + (n > 0 ? n : 0));
  OPENSSL_free(out);
  return Base64(der, 64);
}

}  // namespace

std::string Base64(const Bytes& bytes, std::size_t lineLength) {
  std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()), bytes.data(), static_cast<int>(bytes.size()));
  flat.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  if (lineLength == 0) return flat;
  std::string lines;
  for (std::size_t at = 0; at < flat.size(); at += lineLength) lines += flat.substr(at, lineLength) + "\r\n";
  return lines;
}

Bytes DecryptRequest(const std::string& text, std::string* error) {
  std::string compact;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) compact += c;
  if (compact.empty() || compact.size() % 4) return Fail(error, "the request is not Base64 text"), Bytes();
  Bytes cipher(compact.size() / 4 * 3);
  const int n = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                static_cast<int>(compact.size()));
  if (n < 0) return Fail(error, "the request is not Base64 text"), Bytes();
  std::size_t length = static_cast<std::size_t>(n);
  for (std::size_t i = compact.size(); i > 0 && compact[i - 1] == '='; --i) --length;
  cipher.resize(length);
  if (length == 0 || length % 8)
    return Fail(error, "the request's " + std::to_string(length) + " bytes are not whole cipher blocks"), Bytes();
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  Bytes plain(length + 8);
  int first = 0, last = 0;
  if (!ctx || !EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, certsign::kRequestKey, certsign::kRequestIv) ||
      !EVP_DecryptUpdate(ctx.get(), plain.data(), &first, cipher.data(), static_cast<int>(length)) ||
      !EVP_DecryptFinal_ex(ctx.get(), plain.data() + first, &last))
    return Fail(error, "the request does not decrypt under the request key (bad padding)"), Bytes();
  plain.resize(static_cast<std::size_t>(first + last));
  return plain;
}

bool Issue(const std::string& text, const IssueOptions& options, Issued* out, std::string* error) {
  *out = Issued();
  out->request = DecryptRequest(text, error);
  if (out->request.empty()) return false;
  const unsigned char* p = out->request.data();
  Req req(d2i_X509_REQ(nullptr, &p, static_cast<long>(out->request.size())));
  if (!req || p != out->request.data() + out->request.size())
    return Fail(error, "the decrypted request is not a PKCS#10 request");
  EVP_PKEY* subjectKey = X509_REQ_get0_pubkey(req.get());
  if (!subjectKey) return Fail(error, "the request's public key cannot be read");
  if (!KeyAcceptable(subjectKey, error)) return false;
  const bool sm2 = IsSm2(subjectKey);
  if (sm2) {
    ASN1_OCTET_STRING* id = ASN1_OCTET_STRING_new();
    if (!id || !ASN1_OCTET_STRING_set(id, reinterpret_cast<const unsigned char*>(kSm2Id), sizeof kSm2Id - 1))
      return ASN1_OCTET_STRING_free(id), Fail(error, "out of memory");
    X509_REQ_set0_distinguishing_id(req.get(), id);
  }
  if (X509_REQ_verify(req.get(), subjectKey) != 1) return Fail(error, "the request's signature does not verify");
  if (!SubjectHasCommonName(req.get())) return Fail(error, "the request's subject has no CN");

  Pkey caKey;
  Cert ca;
  if (!MakeCa(sm2, &caKey, &ca)) return Fail(error, "the test CA cannot be made");
  Cert cert(X509_new());
  BIGNUM* serial = nullptr;
  const int digits = BN_hex2bn(&serial, options.serialHex.c_str());
  if (digits <= 0 || static_cast<std::size_t>(digits) != options.serialHex.size())
    return BN_free(serial), Fail(error, "the serial number is not hexadecimal: " + options.serialHex);
  X509* x = cert.get();
  const bool serialSet = BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x)) != nullptr;
  BN_free(serial);
  X509_NAME* subject = options.subject.empty() ? X509_NAME_dup(X509_REQ_get_subject_name(req.get())) : X509_NAME_new();
  const bool named = subject && (options.subject.empty() || ParseName(options.subject, subject));
  const bool built = serialSet && named && X509_set_version(x, 2) && X509_set_subject_name(x, subject) &&
                     X509_set_issuer_name(x, X509_get_subject_name(ca.get())) &&
                     X509_gmtime_adj(X509_getm_notBefore(x), 0) &&
                     X509_time_adj_ex(X509_getm_notAfter(x), options.days, 0, nullptr) &&
                     X509_set_pubkey(x, subjectKey) &&
                     AddExtension(x, ca.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation") &&
                     AddExtension(x, ca.get(), NID_authority_key_identifier, "keyid") && SignWith(x, caKey.get());
  X509_NAME_free(subject);
  if (!named) return Fail(error, "the subject is not of the form C=..,O=..,CN=..: " + options.subject);
  if (!built) return Fail(error, "the certificate cannot be issued");
  out->certificate = Der(x);
  out->caCertificate = Der(ca.get());
  out->answer = options.pkcs7 ? CertsOnlyPkcs7(x, ca.get()) : Base64(out->certificate, 0);
  if (out->answer.empty()) return Fail(error, "the answer cannot be encoded");
  return true;
}

}  // namespace bank
