// The COM server as a host process sees it, without registration: class
// object, module lock, interfaces, IObjectSafety, aggregation, and the type
// library and strings the module carries.
#include <windows.h>
#include <objbase.h>
#include <objsafe.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "keyinfocom/KeyInfoComIdl.h"
#include "tests/keyinfocom/ComRef.h"
#include "tests/keyinfocom/KeyInfoComDll.h"

namespace {

constexpr wchar_t kCspName[] = L"Zorvane Cobaltrix CSP V5.0 For QJBANK";
// A class this server does not have.
constexpr CLSID kOtherClsid = {0x0A1B2C3D, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};

class KeyInfoComServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, dll.module) << KEYINFOCOM_DLL_NAME " not loaded";
    ASSERT_TRUE(dll.canUnloadNow && dll.getClassObject && dll.registerServer && dll.unregisterServer);
  }
  void TearDown() override {
    // Every test gives back what it took.
    EXPECT_EQ(S_OK, dll.canUnloadNow());
  }
  void GetFactory(ComRef<IClassFactory>& factory) {
    ASSERT_EQ(S_OK, dll.getClassObject(CLSID_QJBCom, IID_IClassFactory, factory.putVoid()));
  }
  template <typename T>
  void Create(REFIID riid, ComRef<T>& object) {
    ComRef<IClassFactory> factory;
    GetFactory(factory);
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, riid, object.putVoid()));
    ASSERT_TRUE(object);
  }
  const KeyInfoComDll& dll = KeyInfoComDll::Get();
};

// --- class object and module lock ---

TEST_F(KeyInfoComServer, ClassObjectNeedsAnOutPointer) {
  EXPECT_EQ(E_POINTER, dll.getClassObject(CLSID_QJBCom, IID_IClassFactory, nullptr));
}

TEST_F(KeyInfoComServer, OtherClassesAreNotAvailable) {
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, dll.getClassObject(kOtherClsid, IID_IClassFactory, &object));
  EXPECT_EQ(nullptr, object);
}

TEST_F(KeyInfoComServer, OneFactoryServesEveryRequest) {
  ComRef<IClassFactory> first;
  ComRef<IClassFactory> second;
  ComRef<IUnknown> unknown;
  GetFactory(first);
  GetFactory(second);
  ASSERT_EQ(S_OK, dll.getClassObject(CLSID_QJBCom, IID_IUnknown, unknown.putVoid()));
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(static_cast<IUnknown*>(first.get()), unknown.get());

  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, dll.getClassObject(CLSID_QJBCom, IID_IDispatch, &object));
  EXPECT_EQ(nullptr, object);
}

TEST_F(KeyInfoComServer, ModuleStaysWhileObjectsFactoryReferencesOrLocksRemain) {
  EXPECT_EQ(S_OK, dll.canUnloadNow());
  ComRef<IClassFactory> factory;
  GetFactory(factory);
  EXPECT_EQ(S_FALSE, dll.canUnloadNow());

  ComRef<IQJBCom> object;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IQJBCom, object.putVoid()));
  ASSERT_EQ(S_OK, factory->LockServer(TRUE));
  factory.Reset();
  EXPECT_EQ(S_FALSE, dll.canUnloadNow());
  object.Reset();
  EXPECT_EQ(S_FALSE, dll.canUnloadNow()) << "LockServer(TRUE) still holds the module";

  GetFactory(factory);
  ASSERT_EQ(S_OK, factory->LockServer(FALSE));
  factory.Reset();
  EXPECT_EQ(S_OK, dll.canUnloadNow());
}

TEST_F(KeyInfoComServer, FailedCreationLeavesNothingBehind) {
  ComRef<IClassFactory> factory;
  GetFactory(factory);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IPersist, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
}

// --- the object's interfaces ---

TEST_F(KeyInfoComServer, ObjectAnswersItsInterfacesWithOneIdentity) {
  ComRef<IUnknown> unknown;
  Create(IID_IUnknown, unknown);
  ComRef<IDispatch> dispatch;
  ComRef<IQJBCom> qjb;
  ComRef<ISupportErrorInfo> errorInfo;
  ComRef<IObjectSafety> safety;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IDispatch, dispatch.putVoid()));
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IQJBCom, qjb.putVoid()));
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_ISupportErrorInfo, errorInfo.putVoid()));
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IObjectSafety, safety.putVoid()));
  EXPECT_EQ(static_cast<IDispatch*>(qjb.get()), dispatch.get()) << "IDispatch and IQJBCom are one pointer";

  IUnknown* const interfaces[] = {dispatch.get(), qjb.get(), errorInfo.get(), safety.get()};
  for (IUnknown* item : interfaces) {
    ComRef<IUnknown> identity;
    ASSERT_EQ(S_OK, item->QueryInterface(IID_IUnknown, identity.putVoid()));
    EXPECT_EQ(unknown.get(), identity.get());
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, item->QueryInterface(IID_IPersist, &other));
    EXPECT_EQ(nullptr, other);
  }
}

TEST_F(KeyInfoComServer, GetCspNamesTheCspEvenWithoutAKey) {
  ComRef<IQJBCom> object;
  Create(IID_IQJBCom, object);
  BSTR csp = nullptr;
  ASSERT_EQ(S_OK, object->GetCSP(&csp));
  ASSERT_NE(nullptr, csp);
  EXPECT_EQ(std::wstring(kCspName), std::wstring(csp, SysStringLen(csp)));
  SysFreeString(csp);
  EXPECT_EQ(E_POINTER, object->GetCSP(nullptr));
}

TEST_F(KeyInfoComServer, GetSnWithNoKeyAnswers5) {
  ComRef<IQJBCom> object;
  Create(IID_IQJBCom, object);
  BSTR serial = nullptr;
  ASSERT_EQ(S_OK, object->GetSN(&serial));
  ASSERT_NE(nullptr, serial);
  EXPECT_EQ(std::wstring(L"5"), std::wstring(serial, SysStringLen(serial)));
  SysFreeString(serial);
  EXPECT_EQ(E_POINTER, object->GetSN(nullptr));
}

TEST_F(KeyInfoComServer, MethodsRaiseNoErrorInfoButClaimSupportForIt) {
  ComRef<IQJBCom> object;
  Create(IID_IQJBCom, object);
  ComRef<IErrorInfo> stale;
  GetErrorInfo(0, stale.put());

  BSTR text = nullptr;
  ASSERT_EQ(S_OK, object->GetSN(&text));
  SysFreeString(text);
  ASSERT_EQ(S_OK, object->GetCSP(&text));
  SysFreeString(text);
  ComRef<IErrorInfo> raised;
  EXPECT_EQ(S_FALSE, GetErrorInfo(0, raised.put()));

  ComRef<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, object->QueryInterface(IID_ISupportErrorInfo, support.putVoid()));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IQJBCom));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(kOtherClsid));
}

// --- IObjectSafety ---

class KeyInfoComSafety : public KeyInfoComServer {
 protected:
  void SetUp() override {
    KeyInfoComServer::SetUp();
    ComRef<IUnknown> unknown;
    Create(IID_IUnknown, unknown);
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IObjectSafety, safety.putVoid()));
  }
  void TearDown() override {
    safety.Reset();
    KeyInfoComServer::TearDown();
  }
  DWORD Enabled() {
    DWORD supported = 0;
    DWORD enabled = 0xFFFFFFFF;
    EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
    EXPECT_EQ(3u, supported);
    return enabled;
  }
  ComRef<IObjectSafety> safety;
};

struct SafetyCase {
  const char* name;
  const IID* iid;
  DWORD mask;
  DWORD enabled;
  HRESULT result;
  DWORD enabledAfter;
};

void PrintTo(const SafetyCase& c, std::ostream* out) { *out << c.name; }

class KeyInfoComSafetyCases : public KeyInfoComSafety, public ::testing::WithParamInterface<SafetyCase> {};

TEST_P(KeyInfoComSafetyCases, SetFromFreshObject) {
  const SafetyCase& c = GetParam();
  EXPECT_EQ(0u, Enabled()) << "options start at 0";
  EXPECT_EQ(c.result, safety->SetInterfaceSafetyOptions(*c.iid, c.mask, c.enabled));
  EXPECT_EQ(c.enabledAfter, Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    ObjectSafety, KeyInfoComSafetyCases,
    ::testing::Values(SafetyCase{"CallerAndDataSafe", &IID_IDispatch, 0x3, 0x3, S_OK, 0x3},
                      SafetyCase{"CallerOnlyOnIQJBCom", &IID_IQJBCom, 0x1, 0x1, S_OK, 0x1},
                      SafetyCase{"DataOnlyOnIUnknown", &IID_IUnknown, 0x2, 0x2, S_OK, 0x2},
                      SafetyCase{"EmptyMaskChangesNothing", &IID_IDispatch, 0x0, 0x0, S_OK, 0x0},
                      SafetyCase{"Mask4Fails", &IID_IDispatch, 0x4, 0x4, E_FAIL, 0x0},
                      SafetyCase{"MaskWithExtraBitFails", &IID_IDispatch, 0x5, 0x1, E_FAIL, 0x0},
                      SafetyCase{"ForeignInterfaceRefused", &IID_IPersist, 0x3, 0x3, E_NOINTERFACE, 0x0}),
    [](const ::testing::TestParamInfo<SafetyCase>& info) { return std::string(info.param.name); });

TEST_F(KeyInfoComSafety, MaskedBitsChangeOthersStay) {
  ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x3, 0x3));
  ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x1, 0x0));
  EXPECT_EQ(0x2u, Enabled());
  ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IQJBCom, 0x2, 0x0));
  EXPECT_EQ(0x0u, Enabled());
  EXPECT_EQ(E_FAIL, safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x8, 0x0));
  EXPECT_EQ(0x0u, Enabled());
}

TEST_F(KeyInfoComSafety, EachObjectHasItsOwnOptions) {
  ASSERT_EQ(S_OK, safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x3, 0x3));
  ComRef<IObjectSafety> other;
  Create(IID_IObjectSafety, other);
  DWORD supported = 0;
  DWORD enabled = 0xFFFFFFFF;
  ASSERT_EQ(S_OK, other->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
  EXPECT_EQ(0u, enabled);
}

TEST_F(KeyInfoComSafety, ForeignInterfaceQueryZeroesBothOuts) {
  DWORD supported = 0xFFFFFFFF;
  DWORD enabled = 0xFFFFFFFF;
  EXPECT_EQ(E_NOINTERFACE, safety->GetInterfaceSafetyOptions(IID_IPersist, &supported, &enabled));
  EXPECT_EQ(0u, supported);
  EXPECT_EQ(0u, enabled);
}

TEST_F(KeyInfoComSafety, NullOutsArePointerErrors) {
  DWORD value = 0;
  EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &value));
  EXPECT_EQ(E_POINTER, safety->GetInterfaceSafetyOptions(IID_IDispatch, &value, nullptr));
}

// --- aggregation ---

// A controlling unknown that hands every interface but IUnknown to the
// aggregated object, counting its own references.
class Outer final : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    ++delegatedQueries;
    if (!inner) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--references); }

  LONG references = 1;
  int delegatedQueries = 0;
  IUnknown* inner = nullptr;
};

TEST_F(KeyInfoComServer, AggregatedObjectDelegatesToItsControllingUnknown) {
  ComRef<IClassFactory> factory;
  GetFactory(factory);
  Outer outer;
  ComRef<IUnknown> inner;
  ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, inner.putVoid()));
  factory.Reset();
  outer.inner = inner.get();
  EXPECT_EQ(1, outer.references) << "the inner unknown takes no outer reference";

  ComRef<IQJBCom> qjb;
  ASSERT_EQ(S_OK, inner->QueryInterface(IID_IQJBCom, qjb.putVoid()));
  EXPECT_EQ(2, outer.references) << "references of the inner's interfaces go to the outer";
  qjb->AddRef();
  EXPECT_EQ(3, outer.references);
  qjb->Release();

  ComRef<IUnknown> identity;
  ASSERT_EQ(S_OK, qjb->QueryInterface(IID_IUnknown, identity.putVoid()));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity.get()) << "identity is the outer's";
  identity.Reset();

  ComRef<IObjectSafety> safety;
  ASSERT_EQ(S_OK, qjb->QueryInterface(IID_IObjectSafety, safety.putVoid()));
  EXPECT_EQ(1, outer.delegatedQueries) << "queries through an inner interface reach the outer";
  DWORD supported = 0;
  DWORD enabled = 0;
  EXPECT_EQ(S_OK, safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled));
  EXPECT_EQ(3u, supported);
  safety.Reset();

  BSTR csp = nullptr;
  ASSERT_EQ(S_OK, qjb->GetCSP(&csp));
  EXPECT_EQ(std::wstring(kCspName), std::wstring(csp, SysStringLen(csp)));
  SysFreeString(csp);
  qjb.Reset();
  EXPECT_EQ(1, outer.references);

  EXPECT_EQ(S_FALSE, dll.canUnloadNow()) << "the aggregated object is alive";
  outer.inner = nullptr;
  inner.Reset();  // the outer drops the inner unknown: the object goes
}

TEST_F(KeyInfoComServer, AggregationMustAskForIUnknown) {
  ComRef<IClassFactory> factory;
  GetFactory(factory);
  Outer outer;
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, IID_IQJBCom, &object));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(1, outer.references);
}

// --- what the module carries ---

class KeyInfoComResources : public KeyInfoComServer {
 protected:
  void SetUp() override {
    KeyInfoComServer::SetUp();
    ASSERT_EQ(S_OK, LoadTypeLibEx(dll.Path().c_str(), REGKIND_NONE, library.put()));
  }
  void TearDown() override {
    library.Reset();
    KeyInfoComServer::TearDown();
  }
  static std::wstring Text(BSTR text) {
    std::wstring value = text ? std::wstring(text, SysStringLen(text)) : L"<null>";
    SysFreeString(text);
    return value;
  }
  ComRef<ITypeLib> library;
};

TEST_F(KeyInfoComResources, TypeLibraryIdentity) {
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(LIBID_KEYINFOCOMLib, attributes->guid));
  EXPECT_EQ(1, attributes->wMajorVerNum);
  EXPECT_EQ(0, attributes->wMinorVerNum);
  EXPECT_EQ(0x0409u, attributes->lcid);
  EXPECT_EQ(SYS_WIN64, attributes->syskind);
  library->ReleaseTLibAttr(attributes);

  BSTR name = nullptr;
  BSTR help = nullptr;
  ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, &help, nullptr, nullptr));
  EXPECT_EQ(L"KEYINFOCOMLib", Text(name));
  EXPECT_EQ(L"KeyInfoCom 1.0 Type Library", Text(help));
}

TEST_F(KeyInfoComResources, ClassIsCreatableAggregatableWithIQJBComAsDefault) {
  ComRef<ITypeInfo> coclass;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_QJBCom, coclass.put()));
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, coclass->GetTypeAttr(&attributes));
  EXPECT_EQ(TKIND_COCLASS, attributes->typekind);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FAGGREGATABLE);
  EXPECT_EQ(1, attributes->cImplTypes);
  coclass->ReleaseTypeAttr(attributes);

  BSTR name = nullptr;
  BSTR help = nullptr;
  ASSERT_EQ(S_OK, coclass->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr));
  EXPECT_EQ(L"QJBCom", Text(name));
  EXPECT_EQ(L"QJBCom Class", Text(help));

  INT flags = 0;
  ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(0, &flags));
  EXPECT_TRUE(flags & IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE reference = 0;
  ComRef<ITypeInfo> implemented;
  ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(0, &reference));
  ASSERT_EQ(S_OK, coclass->GetRefTypeInfo(reference, implemented.put()));
  ASSERT_EQ(S_OK, implemented->GetTypeAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(IID_IQJBCom, attributes->guid));
  implemented->ReleaseTypeAttr(attributes);
}

struct MethodSlot {
  const wchar_t* name;
  MEMBERID id;
  short vtableOffset;  // slots 8 and 9, after IDispatch's seven
  const wchar_t* help;
  const wchar_t* parameter;
};

TEST_F(KeyInfoComResources, DualInterfaceMethodsInTheirSlots) {
  ComRef<ITypeInfo> dispatchInfo;
  ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(IID_IQJBCom, dispatchInfo.put()));
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, dispatchInfo->GetTypeAttr(&attributes));
  EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FDUAL);
  dispatchInfo->ReleaseTypeAttr(attributes);
  BSTR help = nullptr;
  ASSERT_EQ(S_OK, dispatchInfo->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr));
  EXPECT_EQ(L"IQJBCom Interface", Text(help));

  // The vtable half of the dual interface.
  HREFTYPE reference = 0;
  ComRef<ITypeInfo> vtableInfo;
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(-1, &reference));
  ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(reference, vtableInfo.put()));
  ASSERT_EQ(S_OK, vtableInfo->GetTypeAttr(&attributes));
  EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
  EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
  EXPECT_EQ(2, attributes->cFuncs);
  vtableInfo->ReleaseTypeAttr(attributes);

  // Its base is IDispatch from stdole2.
  ComRef<ITypeInfo> base;
  ComRef<ITypeLib> baseLibrary;
  UINT index = 0;
  ASSERT_EQ(S_OK, vtableInfo->GetRefTypeOfImplType(0, &reference));
  ASSERT_EQ(S_OK, vtableInfo->GetRefTypeInfo(reference, base.put()));
  ASSERT_EQ(S_OK, base->GetTypeAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(IID_IDispatch, attributes->guid));
  base->ReleaseTypeAttr(attributes);
  ASSERT_EQ(S_OK, base->GetContainingTypeLib(baseLibrary.put(), &index));
  TLIBATTR* libraryAttributes = nullptr;
  ASSERT_EQ(S_OK, baseLibrary->GetLibAttr(&libraryAttributes));
  const GUID stdole = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  EXPECT_TRUE(IsEqualGUID(stdole, libraryAttributes->guid));
  baseLibrary->ReleaseTLibAttr(libraryAttributes);

  const MethodSlot slots[] = {{L"GetSN", 1, 7 * sizeof(void*), L"method GetSN", L"KeyID"},
                              {L"GetCSP", 2, 8 * sizeof(void*), L"method GetCSP", L"bstrCSP"}};
  for (UINT i = 0; i < 2; ++i) {
    const MethodSlot& slot = slots[i];
    SCOPED_TRACE(slot.name);
    FUNCDESC* function = nullptr;
    ASSERT_EQ(S_OK, vtableInfo->GetFuncDesc(i, &function));
    EXPECT_EQ(slot.id, function->memid);
    EXPECT_EQ(slot.vtableOffset, function->oVft);
    EXPECT_EQ(VT_HRESULT, function->elemdescFunc.tdesc.vt);
    ASSERT_EQ(1, function->cParams);
    const ELEMDESC& parameter = function->lprgelemdescParam[0];
    EXPECT_EQ(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, parameter.paramdesc.wParamFlags);
    ASSERT_EQ(VT_PTR, parameter.tdesc.vt);
    EXPECT_EQ(VT_BSTR, parameter.tdesc.lptdesc->vt);
    BSTR names[2] = {};
    UINT count = 0;
    ASSERT_EQ(S_OK, vtableInfo->GetNames(function->memid, names, 2, &count));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(slot.name, Text(names[0]));
    EXPECT_EQ(slot.parameter, Text(names[1]));
    ASSERT_EQ(S_OK, vtableInfo->GetDocumentation(function->memid, nullptr, &help, nullptr, nullptr));
    EXPECT_EQ(slot.help, Text(help));
    vtableInfo->ReleaseFuncDesc(function);
  }
}

// regsvr32 applies the script the module carries; support reads it there.
TEST_F(KeyInfoComResources, RegistryScriptIsResource102) {
  HRSRC found = FindResourceW(dll.module, MAKEINTRESOURCEW(102), L"REGISTRY");
  ASSERT_NE(nullptr, found);
  HGLOBAL loaded = LoadResource(dll.module, found);
  ASSERT_NE(nullptr, loaded);
  const char* text = static_cast<const char*>(LockResource(loaded));
  ASSERT_NE(nullptr, text);
  std::ifstream file(KEYINFOCOM_REGISTRY_SCRIPT, std::ios::binary);
  ASSERT_TRUE(file) << KEYINFOCOM_REGISTRY_SCRIPT;
  std::stringstream source;
  source << file.rdbuf();
  EXPECT_EQ(source.str(), std::string(text, SizeofResource(dll.module, found)));
}

TEST_F(KeyInfoComResources, StringTableNamesProjectAndClass) {
  wchar_t text[64] = {};
  ASSERT_GT(LoadStringW(dll.module, 100, text, 64), 0);
  EXPECT_STREQ(L"KeyInfoCom", text);
  ASSERT_GT(LoadStringW(dll.module, 101, text, 64), 0);
  EXPECT_STREQ(L"QJBCom Class", text);
}

}  // namespace
