/*
 * Implements the QJBCom object, either standalone or aggregated in an outer object. A nested inner
 * unknown owns the reference count and answers QueryInterface through Find, while the IUnknown of
 * each public interface forwards to the controlling unknown: the outer object when aggregated, the
 * inner one otherwise. IDispatch works through the type information the module shares. GetSN runs
 * QueryKeySerial over the bound key layer and turns the answer into a BSTR. Each live object holds
 * one module lock from construction to destruction.
 */
#include "keyinfocom/QJBComObject.h"

#include <objsafe.h>
#include <oleauto.h>

#include <new>

#include "common/SystemNames.h"
#include "keyinfocom/AnsiBstr.h"
#include "keyinfocom/ComModule.h"
#include "keyinfocom/KeyInfoComIdl.h"
#include "keyinfocom/KeyLayerBinding.h"
#include "keyinfocom/KeySerialQuery.h"

namespace keyinfocom {
namespace {

// Safe for untrusted callers and for untrusted data; nothing else.
constexpr DWORD kSupportedSafety = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

class QJBComObject final : public IQJBCom, public ISupportErrorInfo, public IObjectSafety {
 public:
  // inner_ is declared before controlling_, so it is already constructed when its address becomes
  // the controlling unknown of a standalone object.
  explicit QJBComObject(IUnknown* outer) : inner_(*this), controlling_(outer ? outer : &inner_) {
    module::Lock();
  }
  ~QJBComObject() { module::Unlock(); }
  QJBComObject(const QJBComObject&) = delete;
  QJBComObject& operator=(const QJBComObject&) = delete;

  IUnknown* Inner() { return &inner_; }

  // IUnknown of every interface but the inner one: the controlling unknown.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    return controlling_->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return controlling_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return controlling_->Release(); }

  // IDispatch, through the registered type library.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** typeInfo) override {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return module::GetQJBComTypeInfo(locale, typeInfo);
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                             DISPID* ids) override {
    // IDispatch requires IID_NULL here; any other riid is refused.
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* typeInfo = nullptr;
    HRESULT hr = module::GetQJBComTypeInfo(locale, &typeInfo);
    if (FAILED(hr)) return hr;
    hr = typeInfo->GetIDsOfNames(names, count, ids);
    typeInfo->Release();
    return hr;
  }
  STDMETHODIMP Invoke(DISPID member, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* typeInfo = nullptr;
    HRESULT hr = module::GetQJBComTypeInfo(locale, &typeInfo);
    if (FAILED(hr)) return hr;
    // The IQJBCom pointer is passed so the type information calls through the dual interface's
    // vtable.
    hr = typeInfo->Invoke(static_cast<IQJBCom*>(this), member, flags, params, result, exception,
                          argError);
    typeInfo->Release();
    return hr;
  }

  // IQJBCom. Neither method sets error information.
  STDMETHODIMP GetSN(BSTR* keyId) override {
    if (!keyId) return E_POINTER;
    *keyId = nullptr;
    const KeySerialAnswer answer = QueryKeySerial(BoundKeyLayer());
    // A key that cannot be opened answers S_OK with no text.
    if (answer.outcome == KeySerialOutcome::Unavailable) return S_OK;
    // NoKey and SeveralKeys give their digit texts, and Identified gives the serial number or the
    // chip serial.
    return AllocBstrFromAnsi(answer.text, keyId);
  }
  STDMETHODIMP GetCSP(BSTR* csp) override {
    if (!csp) return E_POINTER;
    return AllocBstrFromAnsi(names::kCspName, csp);
  }

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }

  // IObjectSafety
  STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override {
    if (!supported || !enabled) return E_POINTER;
    // Options are reported only for interfaces this object offers; for any other riid both outputs
    // are zero and the query's error is returned.
    const HRESULT hr = CheckSupported(riid);
    if (FAILED(hr)) {
      *supported = 0;
      *enabled = 0;
      return hr;
    }
    *supported = kSupportedSafety;
    *enabled = static_cast<DWORD>(safetyOptions_);
    return S_OK;
  }
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override {
    if (FAILED(CheckSupported(riid))) return E_NOINTERFACE;
    // A mask with bits outside the two supported ones fails with E_FAIL and changes nothing.
    if (mask & ~kSupportedSafety) return E_FAIL;
    // Threads of a "both" object may set options at once: update in one step.
    LONG current = safetyOptions_;
    for (;;) {
      // Bits inside mask take their value from enabled and the other bits keep their current
      // value. Example: current 3, mask 1, enabled 0 gives 0 | (3 & ~1) = 2.
      const LONG wanted = static_cast<LONG>(enabled | (static_cast<DWORD>(current) & ~mask));
      const LONG seen = InterlockedCompareExchange(&safetyOptions_, wanted, current);
      // When another thread changed the value between the read and the exchange, the loop retries
      // from the value it saw.
      if (seen == current) return S_OK;
      current = seen;
    }
  }

 private:
  // The non-delegating unknown: owns the reference count and answers for the
  // object's own interfaces.
  class InnerUnknown final : public IUnknown {
   public:
    explicit InnerUnknown(QJBComObject& owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
      if (!object) return E_POINTER;
      *object = owner_.Find(riid, this);
      if (!*object) return E_NOINTERFACE;
      // For any interface but IUnknown this AddRef forwards to the controlling unknown, so an
      // aggregated object's references count on the outer object.
      static_cast<IUnknown*>(*object)->AddRef();
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override {
      return static_cast<ULONG>(InterlockedIncrement(&owner_.references_));
    }
    STDMETHODIMP_(ULONG) Release() override {
      const LONG left = InterlockedDecrement(&owner_.references_);
      // When the count reaches zero the whole object is deleted, and its destructor releases the
      // module lock.
      if (left == 0) delete &owner_;
      return static_cast<ULONG>(left);
    }

   private:
    QJBComObject& owner_;
  };

  void* Find(REFIID riid, IUnknown* inner) {
    if (IsEqualIID(riid, IID_IUnknown)) return inner;
    if (IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IQJBCom))
      return static_cast<IQJBCom*>(this);
    if (IsEqualIID(riid, IID_ISupportErrorInfo)) return static_cast<ISupportErrorInfo*>(this);
    if (IsEqualIID(riid, IID_IObjectSafety)) return static_cast<IObjectSafety*>(this);
    return nullptr;
  }

  // Whether this object itself offers riid, asked through its own unknown.
  HRESULT CheckSupported(REFIID riid) {
    IUnknown* found = nullptr;
    // The query goes through inner_ so that only this object's own interfaces count, never the
    // outer object's; its reference is released at once.
    const HRESULT hr = inner_.QueryInterface(riid, reinterpret_cast<void**>(&found));
    if (SUCCEEDED(hr)) found->Release();
    return hr;
  }

  InnerUnknown inner_;
  IUnknown* const controlling_;
  LONG references_ = 1;  // the creator's, dropped once the requested interface is queried
  // Starts with no option enabled; only the bits in kSupportedSafety can ever be set.
  LONG safetyOptions_ = 0;
};

}  // namespace

HRESULT CreateQJBCom(IUnknown* outer, REFIID riid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // COM's aggregation rule: the outer object must get the inner unknown.
  if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  QJBComObject* created = new (std::nothrow) QJBComObject(outer);
  if (!created) return E_OUTOFMEMORY;
  IUnknown* inner = created->Inner();
  // On success the query adds the caller's reference, so dropping the creator's reference next
  // leaves exactly one: the caller's.
  const HRESULT hr = inner->QueryInterface(riid, object);
  inner->Release();  // destroys the object when the query failed
  return hr;
}

}  // namespace keyinfocom
