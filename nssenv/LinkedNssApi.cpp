// The table over the NSS and NSPR that this program links.
#include "nssenv/NssApi.h"

namespace nssenv {

const NssApi& LinkedNssApi() {
  static const NssApi api = [] {
    NssApi linked;
#define NSSENV_LINK(name) linked.name = &::name;
    NSSENV_NSPR4_ENTRIES(NSSENV_LINK)
    NSSENV_SMIME3_ENTRIES(NSSENV_LINK)
    NSSENV_NSS3_ENTRIES(NSSENV_LINK)
    NSSENV_PLC4_ENTRIES(NSSENV_LINK)
#undef NSSENV_LINK
    return linked;
  }();
  return api;
}

}  // namespace nssenv
