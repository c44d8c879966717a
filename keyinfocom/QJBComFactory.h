// The class factory of QJBCom. The module keeps one for its whole life;
// references taken from outside lock the module like objects do.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace keyinfocom {

// A new factory holding one reference: the module's own, which does not
// lock the module. Null when out of memory.
IClassFactory* NewQJBComFactory();

}  // namespace keyinfocom
