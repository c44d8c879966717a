#include "signbridge/ModuleState.h"

#include <new>

#include "common/AllowedLabels.h"
#include "common/Log.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/session/ProcessMsp.h"
#include "nssenv/Firefox.h"
#include "pinui/text/UiModule.h"

namespace module {

void* instance = nullptr;
bool firefoxPinAsked = false;

namespace {
// The key layer's MSP with its two transports, over this build's device
// calls; lives from load to unload.
keydevice::MSP* processMsp = nullptr;
// Built when the library is mapped, released when it is unmapped.
nssenv::Wow64Info wow64Info;
}  // namespace

void OnProcessAttach(void* moduleInstance) {
  processMsp = new (std::nothrow) keydevice::MSP(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(processMsp);
  WriteLog(zklog::kLevelExport,
           "*---------------------------------------start--zorvane--ZK"
           "---------------------------------------*");
  instance = moduleInstance;
  // The dialogs' templates, texts and pictures are this module's resources.
  pinui::SetUiModule(static_cast<HINSTANCE>(moduleInstance));
  firefoxPinAsked = false;
  SetDefaultAllowedLabels();
}

void OnProcessDetach(bool processEnding) {
  instance = nullptr;
  WriteLog(zklog::kLevelExport,
           "*---------------------------------------end--zorvane--ZK"
           "---------------------------------------*");
  // At process exit other threads may have been stopped inside the key
  // layer: the system takes the MSP and its device with the process.
  if (processEnding) return;
  keydevice::InstallProcessMsp(nullptr);
  delete processMsp;
  processMsp = nullptr;
  device::ReleaseProcessDeviceApi();
}

}  // namespace module
