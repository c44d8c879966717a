// The key-layer table the COM server runs GetSN on.
#pragma once

#include "keyinfocom/KeyLayer.h"

namespace keyinfocom {

const KeyLayer& BoundKeyLayer();

}  // namespace keyinfocom
