// Module-wide state of the COM server: its handle, the lock count that
// DllCanUnloadNow reads, and the type information shared by every object.
#pragma once

#include <windows.h>
#include <oaidl.h>

namespace keyinfocom::module {

HMODULE Handle();

// Objects, outside references to the class factory and LockServer each hold
// one lock; the module may unload at zero.
void Lock();
void Unlock();
LONG LockCount();

// IQJBCom's type information, loaded from the registered type library the
// first time it is needed and kept until the module ends. AddRef'ed.
HRESULT GetQJBComTypeInfo(LCID locale, ITypeInfo** typeInfo);

}  // namespace keyinfocom::module
