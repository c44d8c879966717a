// NSS's own copy of the PKCS#11 headers, as every module NSS loads is built
// against them (structure packing of 1 on Windows comes with them).
#pragma once

#include <pkcs11.h>
