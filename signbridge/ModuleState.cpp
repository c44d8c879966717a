#include "signbridge/ModuleState.h"

#include "common/AllowedLabels.h"
#include "common/Log.h"

namespace module {

void* instance = nullptr;
bool firefoxPinAsked = false;

void OnProcessAttach(void* moduleInstance) {
  WriteLog(zklog::kLevelExport,
           "*---------------------------------------start--zorvane--ZK"
           "---------------------------------------*");
  instance = moduleInstance;
  firefoxPinAsked = false;
  SetDefaultAllowedLabels();
}

void OnProcessDetach() {
  instance = nullptr;
  WriteLog(zklog::kLevelExport,
           "*---------------------------------------end--zorvane--ZK"
           "---------------------------------------*");
}

}  // namespace module
