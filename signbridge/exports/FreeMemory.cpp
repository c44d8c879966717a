// FreeMemory: the only way a signature buffer goes back.
#include <cstdlib>

#include "signbridge/include/SignBridge.h"

extern "C" unsigned int FreeMemory(void* pBuffer) {
  std::free(pBuffer);
  return 0;
}
