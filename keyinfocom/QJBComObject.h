// The QJBCom object: IQJBCom (dual), ISupportErrorInfo and IObjectSafety,
// plain or aggregated.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace keyinfocom {

// Makes an object and queries riid on it. With an outer unknown the object
// is aggregated and riid must be IID_IUnknown. The new object is destroyed
// when the query fails.
HRESULT CreateQJBCom(IUnknown* outer, REFIID riid, void** object);

}  // namespace keyinfocom
