#include "keyinfocom/AnsiBstr.h"

#include <cstring>

namespace keyinfocom {

HRESULT AllocBstrFromAnsi(const char* text, BSTR* result) {
  *result = nullptr;
  const int length = static_cast<int>(std::strlen(text));
  if (length == 0) {
    // MultiByteToWideChar reports 0 characters for empty input, which is not
    // a failure.
    *result = SysAllocStringLen(L"", 0);
    return *result ? S_OK : E_OUTOFMEMORY;
  }
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  if (wideLength <= 0) return E_OUTOFMEMORY;
  BSTR converted = SysAllocStringLen(nullptr, static_cast<UINT>(wideLength));
  if (!converted) return E_OUTOFMEMORY;
  if (MultiByteToWideChar(CP_ACP, 0, text, length, converted, wideLength) != wideLength) {
    SysFreeString(converted);
    return E_OUTOFMEMORY;
  }
  *result = converted;
  return S_OK;
}

}  // namespace keyinfocom
