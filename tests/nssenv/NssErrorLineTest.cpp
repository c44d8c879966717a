// The error line of each program for a code NSPR knows and for one it does
// not (NSPR then makes up an "Unknown code" text of its own).
#include <gtest/gtest.h>

#include <string>

#include "NssTestSupport.h"
#include "nssenv/NssApi.h"
#include "nssenv/NssConsole.h"
#include "nssenv/NssEnvState.h"

namespace {

TEST(NssErrorLine, NamedCodesGetTheirTextOthersTheirNumber) {
  NSS_NoDB_Init(nullptr);
  struct Case {
    nssenv::Flavour flavour;
    PRErrorCode code;
    const char* line;
  } cases[] = {
      {nssenv::Flavour::kSignBridge, SEC_ERROR_UNKNOWN_ISSUER,
       "pre: step failed: Peer's Certificate issuer is not recognized.\n"},
      {nssenv::Flavour::kSignBridge, 12345, "pre: step failed: error 12345\n"},
      {nssenv::Flavour::kFoxRegTool, SEC_ERROR_UNKNOWN_ISSUER,
       "pre: step failed: SEC_ERROR_UNKNOWN_ISSUER: Peer's Certificate issuer is not recognized.\n"},
  };
  for (const Case& c : cases) {
    nssenv::ResetEnv(nssenv::LinkedNssApi(), c.flavour);
    PORT_SetError(c.code);
    const auto console = nsstest::Capture([] { nssenv::PrintNssError("pre", "%s", "step failed"); });
    EXPECT_EQ(console.err, c.line) << c.code;
  }
  NSS_Shutdown();
}

}  // namespace
