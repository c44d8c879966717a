// The object as script hosts reach it: registered, created by ProgID, and
// driven through IDispatch, which works from the registered type library.
// Each test program registers the server and unregisters it at the end.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "keyinfocom/KeyInfoComIdl.h"
#include "tests/keyinfocom/ComRef.h"
#include "tests/keyinfocom/KeyInfoComDll.h"
#include "tests/keyinfocom/RegisteredServer.h"

namespace {

::testing::Environment* const registeredServer =
    ::testing::AddGlobalTestEnvironment(new RegisteredServer);

std::wstring Text(const VARIANT& value) {
  if (value.vt != VT_BSTR || !value.bstrVal) return L"<not a string>";
  return std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
}

class KeyInfoComDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"KeyInfoCom.QJBCom", &clsid));
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                     dispatch.putVoid()));
  }
  HRESULT Call(DISPID id, VARIANT* result) {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result,
                            nullptr, nullptr);
  }
  ComRef<IDispatch> dispatch;
};

TEST(KeyInfoComRegistration, BothProgIdsNameTheClass) {
  const wchar_t* const progIds[] = {L"KeyInfoCom.QJBCom", L"KeyInfoCom.QJBCom.1"};
  for (const wchar_t* progId : progIds) {
    CLSID clsid{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
    EXPECT_TRUE(IsEqualCLSID(CLSID_QJBCom, clsid));
  }
}

TEST_F(KeyInfoComDispatch, OneTypeInfoDescribingIQJBCom) {
  UINT count = 0;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(E_POINTER, dispatch->GetTypeInfoCount(nullptr));

  ComRef<ITypeInfo> info;
  ASSERT_EQ(S_OK, dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()));
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
  EXPECT_TRUE(IsEqualGUID(IID_IQJBCom, attributes->guid));
  info->ReleaseTypeAttr(attributes);
  EXPECT_EQ(DISP_E_BADINDEX, dispatch->GetTypeInfo(1, LOCALE_USER_DEFAULT, info.put()));
  EXPECT_EQ(nullptr, info.get());
}

// The first caller's locale loads the type information; callers in other
// locales than the library's own still get it.
class KeyInfoComNamesInLocale : public KeyInfoComDispatch, public ::testing::WithParamInterface<LCID> {};

TEST_P(KeyInfoComNamesInLocale, MethodNamesGiveTheirDispids) {
  struct {
    const wchar_t* name;
    HRESULT result;
    DISPID id;
  } const cases[] = {{L"GetSN", S_OK, 1}, {L"GetCSP", S_OK, 2}, {L"getsn", S_OK, 1},
                     {L"GetSerial", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    LPOLESTR name = const_cast<LPOLESTR>(c.name);
    DISPID id = 12345;
    EXPECT_EQ(c.result, dispatch->GetIDsOfNames(IID_NULL, &name, 1, GetParam(), &id));
    EXPECT_EQ(c.id, id);
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, KeyInfoComNamesInLocale,
                         ::testing::Values(LCID{0x0409}, LCID{0x0804}, LCID{LOCALE_USER_DEFAULT},
                                           LCID{0}));

TEST_F(KeyInfoComDispatch, InvokeRunsTheMethods) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(S_OK, Call(2, &result));
  EXPECT_EQ(L"Zorvane Cobaltrix CSP V5.0 For QJBANK", Text(result));
  VariantClear(&result);

  ASSERT_EQ(S_OK, Call(1, &result));
  EXPECT_EQ(L"5", Text(result)) << "no key connected";
  VariantClear(&result);

  EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Call(3, &result));
}

TEST_F(KeyInfoComDispatch, ReservedInterfaceArgumentMustBeNull) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
            dispatch->Invoke(2, IID_IQJBCom, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                             nullptr, nullptr));
  LPOLESTR name = const_cast<LPOLESTR>(L"GetSN");
  DISPID id = 0;
  EXPECT_EQ(DISP_E_UNKNOWNINTERFACE,
            dispatch->GetIDsOfNames(IID_IQJBCom, &name, 1, LOCALE_USER_DEFAULT, &id));
}

}  // namespace
