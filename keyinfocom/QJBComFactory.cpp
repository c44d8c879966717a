/*
 * Class factory of QJBCom. It counts its own references and ties every reference beyond the
 * module's own to the module lock count, so DllCanUnloadNow keeps the DLL loaded while outside
 * callers hold the factory.
 */
#include "keyinfocom/QJBComFactory.h"

#include <new>

#include "keyinfocom/ComModule.h"
#include "keyinfocom/QJBComObject.h"

namespace keyinfocom {
namespace {

class QJBComFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The module's cached reference is the first; any reference beyond it
  // keeps the module loaded.
  STDMETHODIMP_(ULONG) AddRef() override {
    const LONG count = InterlockedIncrement(&references_);
    // A count rising from 1 to 2 is the first outside reference and takes the one module lock;
    // rising from 2 to 3 takes nothing more.
    if (count == 2) module::Lock();
    return static_cast<ULONG>(count);
  }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG count = InterlockedDecrement(&references_);
    // Falling back to 1 leaves only the module's reference, so the lock taken at 2 is released.
    if (count == 1) module::Unlock();
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return CreateQJBCom(outer, riid, object);
  }
  // Each LockServer(TRUE) holds the module until a matching LockServer(FALSE).
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      module::Lock();
    else
      module::Unlock();
    return S_OK;
  }

 private:
  LONG references_ = 1;
};

}  // namespace

IClassFactory* NewQJBComFactory() { return new (std::nothrow) QJBComFactory(); }

}  // namespace keyinfocom
