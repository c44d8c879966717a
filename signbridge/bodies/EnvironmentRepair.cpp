/*
 * Maps an error code to its repair and stores the outcome in *result. A code with no repair
 * returns false and leaves *result as it was.
 */
#include "envcheck/client/Assistant.h"
#include "envcheck/client/BrowserPlugin.h"
#include "envcheck/stores/CaCertificates.h"
#include "signbridge/bodies/Bodies.h"
#include "signbridge/bodies/FirefoxCheck.h"

bool RunEnvironmentRepair(unsigned errorCode, unsigned* result) {
  switch (errorCode) {
    case 1031: *result = envcheck::RegisterBrowserPlugins(); return true;
    // Its 0 on success becomes 1, the repairs' done value; any other code becomes 0.
    case 1063: *result = RegisterKeyCertificates() == 0 ? 1 : 0; return true;
    case 1071: *result = envcheck::StartAssistant(); return true;
    case 1081: *result = envcheck::InstallCaCertificates(); return true;
    case 1102: *result = RepairFirefoxCaCert(); return true;
    case 1104: *result = RepairFirefoxModule(); return true;
    default: return false;
  }
}
