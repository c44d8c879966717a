// Fallbacks for slots whose library or symbol is missing.
#pragma once

#include <type_traits>

#include "nssenv/NssApi.h"

namespace nssenv {

template <class R>
R FallbackResult() {
  if constexpr (std::is_same_v<R, void>)
    return;
  else if constexpr (std::is_same_v<R, SECStatus> || std::is_same_v<R, PRStatus>)
    return static_cast<R>(-1);
  else
    return R{};
}

template <class F>
struct Fallback;
template <class R, class... A>
struct Fallback<R (*)(A...)> {
  static R Call(A...) { return FallbackResult<R>(); }
};
template <class R, class... A>
struct Fallback<R (*)(A..., ...)> {
  static R Call(A..., ...) { return FallbackResult<R>(); }
};

// Puts the fallback into every empty slot.
inline void FillEmptySlots(NssApi& api) {
#define NSSENV_FILL(name) \
  if (!api.name) api.name = &Fallback<decltype(&::name)>::Call;
  NSSENV_NSPR4_ENTRIES(NSSENV_FILL)
  NSSENV_SMIME3_ENTRIES(NSSENV_FILL)
  NSSENV_NSS3_ENTRIES(NSSENV_FILL)
  NSSENV_PLC4_ENTRIES(NSSENV_FILL)
#undef NSSENV_FILL
}

}  // namespace nssenv
