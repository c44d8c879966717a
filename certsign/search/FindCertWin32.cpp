#include "certsign/search/FindCert.h"

std::uint32_t KFindCert(int keyKind, int certKind, char* containerName, std::uint32_t* keySpec,
                        unsigned char* certificate, std::uint32_t* certificateLength) {
  return certsign::FindCertWith(certsign::SystemCspApi(), keyKind, certKind, containerName, keySpec, certificate,
                                certificateLength);
}
