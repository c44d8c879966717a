// Self-registration of the server: the registry entries of its registry
// script (resource REGISTRY 102) and the type library carried in the module.
#pragma once

#include <windows.h>

#include <vector>

#include "keyinfocom/RegistryScript.h"

namespace keyinfocom {

// The entries of the module's registry script, in script order.
HRESULT LoadRegistrationEntries(std::vector<RegistryEntry>* entries);

}  // namespace keyinfocom
