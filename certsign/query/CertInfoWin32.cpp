// The certificate queries, with crypt32 decoding the certificate.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>

#include "certsign/query/CertInfo.h"
#include "certsign/search/FindCert.h"
#include "common/HexText.h"
#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"

namespace {

constexpr int kTextCapacity = 256;
constexpr std::uint32_t kCertificateCapacity = 4096;
constexpr char kNoDate[] = "00000000";
constexpr int kDateLength = 9;

struct CertificateHold {
  PCCERT_CONTEXT context = nullptr;
  ~CertificateHold() {
    if (context) CertFreeCertificateContext(context);
  }
};

// The subject attribute of one type (the first in encoded order when there
// are several); an empty text when there is none.
int SubjectAttribute(PCCERT_CONTEXT certificate, const char* oid, char* text) {
  return static_cast<int>(CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(oid), text,
                                             kTextCapacity));
}

int DateText(const FILETIME& time, char* text) {
  SYSTEMTIME calendar;
  if (!FileTimeToSystemTime(&time, &calendar)) {
    std::memcpy(text, kNoDate, sizeof kNoDate);
  } else {
    std::snprintf(text, kTextCapacity, "%04d%02d%02d", calendar.wYear, calendar.wMonth, calendar.wDay);
  }
  return kDateLength;
}

// The serialNumber's content bytes, most significant first (crypt32 keeps
// them little-endian).
bool SerialText(PCCERT_CONTEXT certificate, char* text, int* length) {
  const CRYPT_INTEGER_BLOB& serial = certificate->pCertInfo->SerialNumber;
  if (serial.cbData == 0 || serial.cbData > (kTextCapacity - 1) / 2) return false;
  unsigned char bytes[kTextCapacity / 2];
  for (DWORD i = 0; i < serial.cbData; ++i) bytes[i] = serial.pbData[serial.cbData - 1 - i];
  *length = HexEncode(text, bytes, serial.cbData);
  return true;
}

unsigned Query(int index, const unsigned char* der, std::uint32_t derLength, char* text, int* length) {
  static const char* const kAttributes[] = {szOID_COUNTRY_NAME, szOID_ORGANIZATION_NAME,
                                            szOID_ORGANIZATIONAL_UNIT_NAME, szOID_COMMON_NAME};
  static const unsigned kUndecodable[] = {4011, 4021, 4031, 4041};
  CertificateHold hold;
  hold.context = CertCreateCertificateContext(X509_ASN_ENCODING, der, derLength);
  if (!hold.context) {
    if (index == 6 || index == 7) {
      std::memcpy(text, kNoDate, sizeof kNoDate);
      *length = kDateLength;
      return 0;
    }
    return index >= 1 && index <= 4 ? kUndecodable[index - 1] : 4021;
  }
  switch (index) {
    case 1: case 2: case 3: case 4:
      *length = SubjectAttribute(hold.context, kAttributes[index - 1], text);
      return 0;
    case 6: *length = DateText(hold.context->pCertInfo->NotAfter, text); return 0;
    case 7: *length = DateText(hold.context->pCertInfo->NotBefore, text); return 0;
    case 8: {
      const DWORD produced = CertNameToStrA(X509_ASN_ENCODING, &hold.context->pCertInfo->Subject, CERT_X500_NAME_STR,
                                            text, kTextCapacity);
      if (produced == 0) return 4021;
      *length = static_cast<int>(produced);
      return 0;
    }
    case 9: return SerialText(hold.context, text, length) ? 0 : 4021;
    default: return 1112;
  }
}

}  // namespace

unsigned KGetCertInfo(int iKeyType, int iCertType, int index, char* text, int* length) {
  if (!text || !length || *length < kTextCapacity) return result::kInvalidArgument;
  keydevice::CurrentSessionHold session;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  char container[certsign::kContainerNameCapacity];
  std::uint32_t keySpec = 0, derLength = kCertificateCapacity;
  unsigned char der[kCertificateCapacity];
  if (unsigned result = KFindCert(iKeyType, iCertType, container, &keySpec, der, &derLength)) return result;
  text[0] = '\0';
  return Query(index, der, derLength, text, length);
}
