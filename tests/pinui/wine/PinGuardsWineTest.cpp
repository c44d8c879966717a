// A PIN field under its guards, driven as a user would: injected keys and
// clicks, a paste, the on-screen keyboard, and another program's keyboard
// hook listening in.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "InjectedInput.h"
#include "PinTestDialog.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "pinui/resources/ResourceIds.h"

namespace pinui_test {
namespace {

class VerifyField : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<UiThreadDialog>(IDD_VERIFY_PIN, PinTestDialogProc,
                                               reinterpret_cast<LPARAM>(&setup_));
    ASSERT_NE(nullptr, dialog_->hwnd());
    field_ = dialog_->item(IDC_VERIFY_PIN);
    // The field has the focus, so its guards are in place.
    ASSERT_TRUE(WaitUntil([&] { return Focused() == field_; }));
    // Wine's input path takes a moment after the first window of a Chinese
    // session appears: keys sent before then are lost. Wait until a space
    // comes through, then take it back.
    bool through = false;
    for (int attempt = 0; attempt < 20 && !through; ++attempt) {
      Tap(VK_SPACE);
      through = WaitUntil([&] { return !Pin().empty(); }, 500);
    }
    ASSERT_TRUE(through) << "no key reaches the field";
    Tap(VK_BACK);
    ASSERT_TRUE(Reads(""));
    // Wine brings its modifier state in line with the X server's when the
    // window takes the X focus, which may come late; a Shift held through
    // that moment is forgotten. Let it pass first.
    Sleep(500);
  }
  void TearDown() override { dialog_->Close(); }

  HWND Focused() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(dialog_->hwnd(), nullptr), &info);
    return info.hwndFocus;
  }
  void FocusOn(HWND window) {
    SendMessageA(dialog_->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(window), TRUE);
  }
  std::string Pin() { return RevealedPin(dialog_->hwnd(), IDC_VERIFY_PIN); }
  std::string Shown() { return WindowText(field_); }
  // Waits until the PIN reads `pin` and the field shows as many asterisks.
  bool Reads(const std::string& pin) {
    return WaitUntil([&] { return Pin() == pin && Shown() == std::string(pin.size(), '*'); });
  }

  PinTestSetup setup_{IDD_VERIFY_PIN, false};
  std::unique_ptr<UiThreadDialog> dialog_;
  HWND field_ = nullptr;
};

TEST_F(VerifyField, TypedCharactersShowAsAsterisksAndArriveInTheShadow) {
  Tap('Z');
  Chord({VK_SHIFT}, 'K');
  Tap('7');
  Chord({VK_SHIFT}, '2');
  EXPECT_TRUE(Reads("zK7@")) << Pin() << " / " << Shown();
  Tap(VK_BACK);
  EXPECT_TRUE(Reads("zK7")) << Pin();
  Tap(VK_CAPITAL);  // Caps Lock on: Shift gives lower case
  Sleep(200);
  Tap('Q');
  Chord({VK_SHIFT}, 'Q');
  Tap(VK_CAPITAL);
  Sleep(200);
  EXPECT_TRUE(Reads("zK7Qq")) << Pin();
  Tap(VK_NUMPAD5);
  Tap(VK_ADD);
  Chord({VK_SHIFT}, VK_OEM_7);
  EXPECT_TRUE(Reads("zK7Qq5+\"")) << Pin();
}

TEST_F(VerifyField, ArrowsHomeDeleteAndCtrlDoNothingCtrlVTypesV) {
  Tap('A');
  Tap('B');
  Tap('C');
  ASSERT_TRUE(Reads("abc"));
  // Were these to reach the field, the caret would move or a character go.
  for (WORD vk : {VK_LEFT, VK_HOME, VK_DELETE, VK_END, VK_INSERT, VK_F5, VK_LWIN})
    Tap(vk);
  Chord({VK_CONTROL}, 'A');  // would select all
  Chord({VK_SHIFT}, VK_HOME);
  Chord({VK_CONTROL}, 'X');  // would cut
  // A real paste would bring this text.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(GlobalLock(data), "PASTED", 7);
  GlobalUnlock(data);
  SetClipboardData(CF_TEXT, data);
  CloseClipboard();
  Chord({VK_CONTROL}, 'V');
  Tap('D');
  EXPECT_TRUE(Reads("abcaxvd")) << Pin() << " / " << Shown();
  DWORD start = 0, end = 0;
  SendMessageA(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(7u, start);
  EXPECT_EQ(7u, end);
}

TEST_F(VerifyField, TheSeventeenthCharacterIsRefused) {
  const std::string sixteen = "0123456789abcdef";
  for (char c : sixteen) Tap(static_cast<WORD>(c >= 'a' ? c - 'a' + 'A' : c));
  ASSERT_TRUE(Reads(sixteen)) << Pin();
  Tap('G');
  Sleep(300);
  EXPECT_EQ(sixteen, Pin());
  EXPECT_EQ(std::string(16, '*'), Shown());
  // Nor does an on-screen key bring one more.
  SendMessageA(dialog_->item(IDC_KEYBOARD_TOGGLE), BM_CLICK, 0, 0);
  SendMessageA(dialog_->item(1001), BM_CLICK, 0, 0);
  Sleep(200);
  EXPECT_EQ(sixteen, Pin());
}

TEST_F(VerifyField, AnotherProgramsHookSeesNoPinKey) {
  const std::string report = ProgramDirectory() + "pinui_key_spy.txt";
  DeleteFileA(report.c_str());
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "PinUiKeySpyReady");
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, "PinUiKeySpyStop");
  std::string command = "\"" + ProgramDirectory() + "pinui_key_spy.exe\" \"" + report + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 20000)) << "the spy installed its hook";
  // Its hook came after the guard: with the focus elsewhere it hears keys...
  FocusOn(dialog_->item(IDC_KEYBOARD_TOGGLE));
  ASSERT_TRUE(WaitUntil([&] { return Focused() != field_; }));
  Tap('Q');
  Sleep(300);
  // ...and once the field has the focus again, the guard is first and keeps
  // every key to itself.
  FocusOn(field_);
  ASSERT_TRUE(WaitUntil([&] { return Focused() == field_; }));
  Tap('A');
  Tap('7');
  Chord({VK_SHIFT}, 'B');
  EXPECT_TRUE(Reads("a7B")) << Pin();
  SetEvent(stop);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 20000));
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(ready);
  CloseHandle(stop);
  std::ifstream in(report);
  std::set<int> seen;
  for (int vk; in >> vk;) seen.insert(vk);
  EXPECT_TRUE(seen.count('Q')) << "the spy hears keys outside the PIN field";
  EXPECT_FALSE(seen.count('A'));
  EXPECT_FALSE(seen.count('7'));
  EXPECT_FALSE(seen.count('B'));
  DeleteFileA(report.c_str());
}

TEST_F(VerifyField, APasteIsMaskedAndCountedLikeTypedText) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(GlobalLock(data), "Zk7", 4);
  GlobalUnlock(data);
  SetClipboardData(CF_TEXT, data);
  CloseClipboard();
  Tap('A');
  ASSERT_TRUE(Reads("a"));
  SendMessageA(field_, WM_PASTE, 0, 0);
  EXPECT_TRUE(Reads("aZk7")) << Pin() << " / " << Shown();
}

TEST_F(VerifyField, OnScreenKeysTypeTheirLabelsAndFoldingChangesTheHeight) {
  RECT folded{};
  GetWindowRect(dialog_->hwnd(), &folded);
  RECT marker{};
  GetWindowRect(dialog_->item(IDC_FOLD_MARKER), &marker);
  EXPECT_EQ(marker.bottom - folded.top + (folded.right - marker.right), folded.bottom - folded.top);
  EXPECT_GT(folded.bottom, marker.bottom) << "the fold keeps a margin below the marker";

  SendMessageA(dialog_->item(IDC_KEYBOARD_TOGGLE), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return KeyboardUnfolded(dialog_->hwnd()); }));
  RECT full{};
  GetWindowRect(dialog_->hwnd(), &full);
  EXPECT_EQ(folded.top, full.top);
  EXPECT_EQ(folded.left, full.left);
  EXPECT_GT(full.bottom - full.top, folded.bottom - folded.top);
  RECT key{};
  GetWindowRect(dialog_->item(1036), &key);
  EXPECT_GT(key.top, folded.bottom) << "the keys lie below the folded part";
  EXPECT_LT(key.bottom, full.bottom);

  // Clicks with the mouse, as a user would.
  std::string expected;
  for (int id : {1001, 1012, 1025, 1036}) {
    const std::string label = WindowText(dialog_->item(id));
    ASSERT_EQ(1u, label.size()) << id;
    ClickWindow(dialog_->item(id));
    expected += label;
    EXPECT_TRUE(Reads(expected)) << "key " << id << ": " << Pin();
  }
  // Caps Lock changes the case of the letters, no label moves.
  std::string before, after;
  for (int id = 1001; id <= 1036; ++id) before += WindowText(dialog_->item(id));
  std::string upper = before;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ClickWindow(dialog_->item(1037));
  WaitUntil([&] {
    after.clear();
    for (int id = 1001; id <= 1036; ++id) after += WindowText(dialog_->item(id));
    return after == upper;
  }, 2000);
  EXPECT_EQ(upper, after);
  ClickWindow(dialog_->item(1001));
  expected += after[0];
  EXPECT_TRUE(Reads(expected)) << Pin();
  ClickWindow(dialog_->item(1038));  // backspace
  expected.pop_back();
  EXPECT_TRUE(Reads(expected)) << Pin();
  RequestScreenshot("keyboard_after_caps_lock", dialog_->hwnd());

  SendMessageA(dialog_->item(IDC_KEYBOARD_TOGGLE), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !KeyboardUnfolded(dialog_->hwnd()); }));
  RECT again{};
  GetWindowRect(dialog_->hwnd(), &again);
  EXPECT_EQ(folded.bottom - folded.top, again.bottom - again.top);
  EXPECT_EQ(field_, Focused()) << "the field keeps the focus";
}

TEST_F(VerifyField, DraggingOrDoubleClickingSelectsNothing) {
  for (char c : std::string("ABCDEF")) Tap(static_cast<WORD>(c));
  ASSERT_TRUE(Reads("abcdef"));
  RECT r{};
  GetWindowRect(field_, &r);
  const int y = (r.top + r.bottom) / 2;
  MouseAt(r.left + 4, y, 0);
  MouseAt(r.left + 4, y, MOUSEEVENTF_LEFTDOWN);
  for (int x = r.left + 10; x < r.right - 10; x += 8) MouseAt(x, y, 0);
  MouseAt(r.right - 10, y, MOUSEEVENTF_LEFTUP);
  MouseAt(r.left + 20, y, MOUSEEVENTF_LEFTDOWN);
  MouseAt(r.left + 20, y, MOUSEEVENTF_LEFTUP);
  MouseAt(r.left + 20, y, MOUSEEVENTF_LEFTDOWN);
  MouseAt(r.left + 20, y, MOUSEEVENTF_LEFTUP);
  Sleep(400);
  DWORD start = 0, end = 0;
  SendMessageA(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, end) << "selection " << start << ".." << end;
  Tap('G');
  EXPECT_TRUE(Reads("abcdefg")) << Pin();
}

class ChangeFields : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<UiThreadDialog>(IDD_CHANGE_PIN, PinTestDialogProc,
                                               reinterpret_cast<LPARAM>(&setup_));
    ASSERT_NE(nullptr, dialog_->hwnd());
  }
  void TearDown() override { dialog_->Close(); }
  std::string Labels() {
    std::string labels;
    for (int id = 1001; id <= 1036; ++id) labels += WindowText(dialog_->item(id));
    return labels;
  }

  PinTestSetup setup_{IDD_CHANGE_PIN, true};
  std::unique_ptr<UiThreadDialog> dialog_;
};

TEST_F(ChangeFields, APasteByMessageIsRefused) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, 8);
  std::memcpy(GlobalLock(data), "123456", 7);
  GlobalUnlock(data);
  SetClipboardData(CF_TEXT, data);
  CloseClipboard();
  for (int id : {IDC_OLD_PIN, IDC_NEW_PIN, IDC_CONFIRM_PIN}) {
    EXPECT_EQ(1, SendMessageA(dialog_->item(id), WM_PASTE, 0, 0));
    EXPECT_EQ("", WindowText(dialog_->item(id))) << id;
    EXPECT_EQ("", RevealedPin(dialog_->hwnd(), id)) << id;
  }
}

TEST_F(ChangeFields, MovingToAnotherFieldTakesANewRotation) {
  // A rotation may come out the same by chance (1 in 36): over four moves
  // at least one must differ.
  int changes = 0;
  std::string labels = Labels();
  const int order[] = {IDC_NEW_PIN, IDC_OLD_PIN, IDC_CONFIRM_PIN, IDC_NEW_PIN};
  for (int id : order) {
    SendMessageA(dialog_->hwnd(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dialog_->item(id)), TRUE);
    Sleep(100);
    const std::string now = Labels();
    if (now != labels) ++changes;
    std::multiset<char> a(labels.begin(), labels.end()), b(now.begin(), now.end());
    EXPECT_EQ(a, b) << "the same 36 labels";
    labels = now;
  }
  EXPECT_GE(changes, 1);
  // Characters typed go to the field that has the focus, each to its own shadow.
  SendMessageA(dialog_->item(1001), BM_CLICK, 0, 0);
  const std::string label = WindowText(dialog_->item(1001));
  EXPECT_TRUE(WaitUntil([&] { return RevealedPin(dialog_->hwnd(), IDC_NEW_PIN) == label; }));
  EXPECT_EQ("", RevealedPin(dialog_->hwnd(), IDC_OLD_PIN));
}

}  // namespace
}  // namespace pinui_test
