#include "keydevice/session/ProcessMsp.h"

namespace keydevice {
namespace {
MSP* installed = nullptr;
}

void InstallProcessMsp(MSP* msp) { installed = msp; }
MSP* ProcessMsp() { return installed; }

}  // namespace keydevice
