// The dialogs inside SignBridge.dll, opened through its test build's entry
// on the library's own current key session: its resources are found, the
// verified PIN comes back once, the session is closed afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "KeyDialogFixture.h"
#include "UiThreadDialog.h"
#include "keysim/card/KeyValues.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiTextIds.h"

namespace pinui_test {
namespace {

namespace text = pinui::text;
using ShowPinDialog = unsigned int (*)(int dialog, unsigned char* verifiedPin);

TEST_F(KeyDialogTest, SignBridgeOpensTheDialogsOnItsCurrentSession) {
  SwitchLogOn();
  PlugKey("personalised");
  HMODULE library = LoadLibraryA((ProgramDirectory() + "SignBridge.dll").c_str());
  ASSERT_NE(nullptr, library);
  auto show = reinterpret_cast<ShowPinDialog>(
      reinterpret_cast<void*>(GetProcAddress(library, "ShowPinDialogForTests")));
  ASSERT_NE(nullptr, show);
  const std::string pin = keysim::values::kChangedUserPin;

  unsigned char verified[64] = {};
  ModalCall verify([&] { return static_cast<INT_PTR>(show(1, verified)); });
  HWND window = WaitForThreadWindow(verify.threadId(), UiText(text::kVerifyPinTitle));
  ASSERT_NE(nullptr, window);
  TypeInto(GetDlgItem(window, IDC_VERIFY_PIN), pin);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(verify.Wait(10000));
  EXPECT_EQ(0, verify.result());
  EXPECT_EQ(pin, reinterpret_cast<const char*>(verified));

  ModalCall change([&] { return static_cast<INT_PTR>(show(2, nullptr)); });
  window = WaitForThreadWindow(change.threadId(), UiText(text::kChangePinTitle));
  ASSERT_NE(nullptr, window);
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(change.Wait(10000));
  EXPECT_EQ(1, change.result());
  EXPECT_EQ(0x8000000Eu, show(3, nullptr));

  const std::string log = AllLogText();
  EXPECT_NE(std::string::npos, log.find("ShowPinDialogForTests nRet=0"));
  EXPECT_EQ(std::string::npos, log.find(pin));
  FreeLibrary(library);
}

}  // namespace
}  // namespace pinui_test
