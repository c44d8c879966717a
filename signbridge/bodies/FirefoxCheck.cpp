#include "signbridge/bodies/FirefoxCheck.h"

#include "common/ResultCodes.h"
#include "nssenv/CertOps.h"
#include "nssenv/ModuleOps.h"
#include "nssenv/NssLoader.h"
#include "signbridge/ModuleState.h"

unsigned CheckFirefoxCaCert() {
  if (nssenv::InitNssEnv(module::instance) != 0) return result::kFirefoxCaMissing;
  const int found = nssenv::FindCaCert(kFirefoxCaNickname);
  nssenv::FreeNssEnv();
  return found == 0 ? result::kSuccess : result::kFirefoxCaMissing;
}

unsigned CheckFirefoxModule() {
  if (nssenv::InitNssEnv(module::instance) != 0) return result::kFirefoxModuleMissing;
  // NSS keeps the record of a module whose library it cannot load (one of
  // the other processor's): this process finds it as well as Firefox's.
  const int found = nssenv::FindModule(kKeyModuleName);
  nssenv::FreeNssEnv();
  return found == 0 ? result::kSuccess : result::kFirefoxModuleMissing;
}

unsigned CheckFirefoxUserCert() {
  if (nssenv::InitNssEnv(module::instance) != 0) return result::kFirefoxModuleMissing;
  const unsigned code = KCheckFireFoxInstallCert();
  nssenv::FreeNssEnv();
  return code;
}
