/*
 * Keeps the DLL's module-wide COM state and exports the entry points COM calls. DllMain's attach
 * fills the class table, sets up the two critical sections and binds the key layer, and detach
 * undoes them. DllGetClassObject looks the class up in the table, creates its factory once under
 * factoryLock and hands out interfaces from it. DllCanUnloadNow reads the lock count that objects
 * and outside factory references raise. IQJBCom's type information is loaded once under
 * typeInfoLock and shared by every caller.
 */
#include "keyinfocom/ComModule.h"

#include <oleauto.h>

#include "keyinfocom/ComIdentities.h"
#include "keyinfocom/KeyInfoComIdl.h"
#include "keyinfocom/KeyLayerBinding.h"
#include "keyinfocom/QJBComFactory.h"

namespace keyinfocom::module {
namespace {

// One entry per creatable class; this server has one.
struct ClassEntry {
  const CLSID* clsid;
  IClassFactory* (*newFactory)();
  IClassFactory* factory;  // created on first request, kept for the module's life
};

HMODULE moduleHandle = nullptr;
LONG lockCount = 0;
const GUID* typeLibId = nullptr;
// Filled in by Attach; until then the single entry has a null clsid, so FindClass matches nothing.
ClassEntry classTable[] = {{nullptr, nullptr, nullptr}};
CRITICAL_SECTION factoryLock;
CRITICAL_SECTION typeInfoLock;
ITypeInfo* qjbComTypeInfo = nullptr;

void Attach(HMODULE handle) {
  moduleHandle = handle;
  classTable[0] = {&CLSID_QJBCom, NewQJBComFactory, nullptr};
  typeLibId = &LIBID_KEYINFOCOMLib;
  InitializeCriticalSection(&factoryLock);
  InitializeCriticalSection(&typeInfoLock);
  // Every piece of state here is per process, so thread attach and detach notifications are not
  // needed.
  DisableThreadLibraryCalls(handle);
  AttachKeyLayer();
}

void Detach(bool processEnding) {
  // The key layer is detached first, then the factories are released, and only then are the
  // critical sections deleted, because GetClassObject and GetQJBComTypeInfo enter those sections.
  DetachKeyLayer(processEnding);
  for (ClassEntry& entry : classTable) {
    if (entry.factory) entry.factory->Release();
    entry.factory = nullptr;
  }
  // At process end oleaut32 may already be gone: leave the type information
  // to the system then.
  if (qjbComTypeInfo && !processEnding) qjbComTypeInfo->Release();
  qjbComTypeInfo = nullptr;
  DeleteCriticalSection(&typeInfoLock);
  DeleteCriticalSection(&factoryLock);
}

HRESULT LoadTypeInfo(LCID locale, ITypeInfo** typeInfo) {
  ITypeLib* library = nullptr;
  // Reads the registration of the type library, so it succeeds only after the server has been
  // registered.
  HRESULT hr = LoadRegTypeLib(*typeLibId, kTypeLibMajor, kTypeLibMinor, locale, &library);
  // The library is registered for its own locale only; a caller in another
  // locale still gets it.
  if (FAILED(hr) && locale != kTypeLibLocale)
    hr = LoadRegTypeLib(*typeLibId, kTypeLibMajor, kTypeLibMinor, kTypeLibLocale, &library);
  if (FAILED(hr)) return hr;
  hr = library->GetTypeInfoOfGuid(IID_IQJBCom, typeInfo);
  library->Release();
  return hr;
}

ClassEntry* FindClass(REFCLSID clsid) {
  for (ClassEntry& entry : classTable)
    if (entry.clsid && IsEqualCLSID(clsid, *entry.clsid)) return &entry;
  return nullptr;
}

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ClassEntry* entry = FindClass(clsid);
  if (!entry) return CLASS_E_CLASSNOTAVAILABLE;

  EnterCriticalSection(&factoryLock);
  // The factory is created under the lock, so two threads asking at once share one factory; the
  // table entry keeps the creation reference.
  if (!entry->factory) entry->factory = entry->newFactory();
  IClassFactory* factory = entry->factory;
  if (factory) factory->AddRef();  // kept alive while queried, outside the lock
  LeaveCriticalSection(&factoryLock);
  if (!factory) return E_OUTOFMEMORY;

  // The query adds the reference the caller receives; the temporary reference taken above is
  // dropped next.
  const HRESULT hr = factory->QueryInterface(riid, object);
  factory->Release();
  return hr;
}

}  // namespace

HMODULE Handle() { return moduleHandle; }
void Lock() { InterlockedIncrement(&lockCount); }
void Unlock() { InterlockedDecrement(&lockCount); }
// A compare-exchange of 0 with 0 never changes the count and returns it atomically.
LONG LockCount() { return InterlockedCompareExchange(&lockCount, 0, 0); }

HRESULT GetQJBComTypeInfo(LCID locale, ITypeInfo** typeInfo) {
  *typeInfo = nullptr;
  HRESULT hr = S_OK;
  EnterCriticalSection(&typeInfoLock);
  // Only a successful load is cached: a failure leaves the pointer null and the next call retries.
  // The locale of the first successful call decides which library is loaded, and later locales
  // reuse it.
  if (!qjbComTypeInfo) hr = LoadTypeInfo(locale, &qjbComTypeInfo);
  if (SUCCEEDED(hr)) {
    qjbComTypeInfo->AddRef();
    *typeInfo = qjbComTypeInfo;
  }
  LeaveCriticalSection(&typeInfoLock);
  return hr;
}

}  // namespace keyinfocom::module

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) keyinfocom::module::Attach(instance);
  // A non-null reserved means the process is terminating, not that FreeLibrary is unloading the
  // module.
  if (reason == DLL_PROCESS_DETACH) keyinfocom::module::Detach(reserved != nullptr);
  return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // S_FALSE keeps the module loaded while objects, outside factory references or LockServer locks
  // remain.
  return keyinfocom::module::LockCount() == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  return keyinfocom::module::GetClassObject(clsid, riid, object);
}
