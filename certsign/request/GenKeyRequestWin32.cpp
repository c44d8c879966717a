// KGenKeyRequest on the maker's CSP: container names from a fresh GUID
// (the key's serial number when none can be made).
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "certsign/der/Base64.h"
#include "certsign/request/GenKeyRequest.h"
#include "certsign/request/KeyRequest.h"
#include "certsign/request/RequestEncryption.h"
#include "common/ResultCodes.h"
#include "keydevice/session/CurrentKeySession.h"

namespace {

constexpr unsigned kPinCancelled = 4051;
constexpr unsigned kWrongPin = 4052;
constexpr std::uint32_t kCspCancelled = 0x8010006E;
constexpr std::uint32_t kCspWrongPin = 0x8010006B;
constexpr int kGuidTextLength = 38;  // {8-4-4-4-12}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and the suffix, or the serial
// number and the suffix.
void ContainerName(const char* suffix, char* name, std::size_t capacity) {
  GUID guid;
  wchar_t wide[kGuidTextLength + 1];
  char text[kGuidTextLength + 1];
  if (SUCCEEDED(CoCreateGuid(&guid)) && StringFromGUID2(guid, wide, kGuidTextLength + 1) == kGuidTextLength + 1 &&
      WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr) > 0) {
    std::snprintf(name, capacity, "%s%s", text + 1, suffix);
    return;
  }
  const char* serial = keydevice::ConnectedSerialNumber();
  std::snprintf(name, capacity, "%s%s", serial ? serial : "", suffix);
}

unsigned MapGenerationResult(std::uint32_t result) {
  if (result == 0) return 0;
  if (result == kCspCancelled) return kPinCancelled;
  if (result == kCspWrongPin) return kWrongPin;
  return certsign::kKeyGenerationFailed;
}

}  // namespace

unsigned KGenKeyRequest(int iKeyType, int hash, int iCertType, char* OutInfo, int* OutLen) {
  keydevice::CurrentSessionHold session;
  if (keydevice::ConnectKey() == 0) return result::kNoUsableKey;
  const char* subject = iCertType == 3 ? "CN=GR" : iCertType == 1 ? "CN=GM" : iCertType == 2 ? "CN=GF" : nullptr;
  if (!subject || !OutLen) return result::kInvalidArgument;
  const bool rsa = iKeyType == 0 || iKeyType == 1;
  if ((rsa && iCertType != 3) || (!rsa && iCertType == 3)) return result::kInvalidArgument;
  const std::uint32_t cspHash = hash == 258 ? 0x8003 : hash == 257 ? 0x8004 : hash == 261 ? 0x800C : 0x800F;

  char container[128];
  ContainerName(rsa ? "_RSA" : "_SM2", container, sizeof container);
  unsigned char request[certsign::kRequestCapacity];
  std::uint32_t requestLength = sizeof request;
  const certsign::CspApi& api = certsign::SystemCspApi();
  const std::uint32_t generated =
      rsa ? certsign::GenRsaRequestWith(api, container, iKeyType == 0 ? 1024 : 2048, cspHash, subject,
                                        static_cast<int>(std::strlen(subject)), request, &requestLength)
          : certsign::GenSm2RequestWith(api, iCertType, container, subject, static_cast<int>(std::strlen(subject)),
                                        request, &requestLength);
  if (unsigned result = MapGenerationResult(generated)) return result;

  unsigned char cipher[certsign::kRequestCapacity + 8];
  const std::size_t cipherLength = certsign::EncryptedRequestLength(requestLength);
  if (!certsign::EncryptRequest(request, requestLength, cipher, sizeof cipher)) return certsign::kKeyGenerationFailed;
  const std::size_t capacity = der::Base64EncodedCapacity(cipherLength);
  std::unique_ptr<char[]> text(new (std::nothrow) char[capacity]);
  std::size_t textLength = 0;
  if (!text || !der::Base64Encode(cipher, cipherLength, text.get(), capacity, &textLength) || textLength == 0)
    return certsign::kKeyGenerationFailed;
  if (!OutInfo) {
    *OutLen = static_cast<int>(textLength);
    return 0;
  }
  if (*OutLen < static_cast<int>(textLength)) {
    *OutLen = static_cast<int>(textLength);
    return result::kInvalidArgument;
  }
  std::memcpy(OutInfo, text.get(), textLength);
  *OutLen = static_cast<int>(textLength);
  return 0;
}
