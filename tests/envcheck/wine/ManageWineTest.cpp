// Manage 1 to 5 through SignBridge.dll, driven through their dialogs as the
// user drives them: the results the bank's pages get, and what each
// operation leaves on the PC (files, settings, stores, the registry).
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DialogDriving.h"
#include "EnvironmentFixture.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "common/AllowedLabels.h"
#include "keydevice/apdu/MSP.h"
#include "keydevice/device/ProcessDeviceApi.h"
#include "keydevice/session/CurrentKeySession.h"
#include "keydevice/session/KeyLock.h"
#include "keydevice/session/ProcessMsp.h"
#include "envcheck/client/CspInstall.h"
#include "keysim/card/KeyValues.h"
#include "pinui/change/ChangePinDialog.h"
#include "pinui/verify/VerifyPinDialog.h"
#include "pinui/manage/KeyCheckDialog.h"
#include "pinui/manage/QuickLoginDialog.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"
#include "pinui/text/UiText.h"
#include "pinui/text/UiTextIds.h"
#include "tests/signbridge/UmLog.h"

namespace envcheck_test {
namespace {

namespace text = pinui::text;
using pinui_test::RequestScreenshot;
using pinui_test::WaitUntil;
using pinui_test::WindowText;

// Where the provisioned PC keeps the product: the settings file beside the
// CSP modules QJBANK.dll and QJBANK64.dll.
constexpr char kSettingsFile[] = "C:\\Program Files (x86)\\Zorvane\\QJBANK\\QJBANKs.ini";
// The current user's key that holds SecureProtocols; ManageTest saves that value in SetUp and
// writes it back in TearDown.
constexpr char kInternetSettings[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// Manage 2 writes the certificate under this name in the temp folder; the test deletes the file
// first and compares its bytes afterwards.
constexpr char kCertificateFileName[] = "{C9769FB9-FF05-4254-B39D-3D6D68315E34}.cer";
const std::string kPin = keysim::values::kChangedUserPin;
// Differs from kPin, so a successful change leaves the key with a PIN other than the one it
// started with.
const std::string kNewPin = "q7w8e9";

// Fills the change dialog (the old PIN when it asks for one) to change the
// key's PIN to kNewPin, and presses OK.
void SubmitPinChange(HWND dialog) {
  // In set-PIN mode the old-PIN box is hidden, so it is filled only when it is shown.
  if (Shows(dialog, IDC_OLD_PIN)) TypeInto(GetDlgItem(dialog, IDC_OLD_PIN), kPin);
  TypeInto(GetDlgItem(dialog, IDC_NEW_PIN), kNewPin);
  TypeInto(GetDlgItem(dialog, IDC_CONFIRM_PIN), kNewPin);
  PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

// A TipBox's text, after which it is closed with OK.
std::string TakeTip() {
  HWND tip = FindDialog([](HWND w) { return Has(w, IDC_TIP_TEXT); });
  // An empty string when no tip appears makes the caller's comparison with the expected text fail.
  if (tip == nullptr) return "";
  const std::string shown = WindowText(GetDlgItem(tip, IDC_TIP_TEXT));
  PostMessageA(tip, WM_COMMAND, IDOK, 0);
  // Waiting for the tip to be destroyed keeps a later FindDialog from finding this same tip again.
  WaitUntil([&] { return !IsWindow(tip); });
  return shown;
}

std::string TempFolder() {
  char folder[MAX_PATH] = {};
  // GetTempPathA returns the folder with a trailing backslash, so a file name can be appended to
  // it directly.
  GetTempPathA(sizeof folder, folder);
  return folder;
}

// A missing file gives no bytes, and that never equals a certificate.
Bytes FileBytes(const std::string& path) {
  Bytes bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

void WriteFileText(const std::string& path, const std::string& content) {
  // Opening with "wb" truncates any old content and keeps "\r\n" exactly as written, which the
  // byte-for-byte checks of the settings file rely on.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// The file is split on '\n' with every '\r' dropped. A last line without '\n' is not returned:
// "a\r\nb" gives only {"a"}. A line written only in part is therefore never counted.
std::vector<std::string> Lines(const std::string& path) {
  const Bytes bytes = FileBytes(path);
  std::vector<std::string> lines;
  std::string line;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += static_cast<char>(c);
    }
  }
  return lines;
}

// The value of AutoOpenWeb in section TOOLS, read from the file's bytes
// ("<none>" when absent).
std::string QuickLoginValue() {
  bool inTools = false;
  for (const std::string& line : Lines(kSettingsFile)) {
    // Every line that starts with '[' starts a section, and inTools is true only for exactly
    // "[TOOLS]", so a key of the same name in [OTHER] is ignored.
    if (!line.empty() && line[0] == '[') inTools = line == "[TOOLS]";
    // The first matching line wins; 12 is the length of "AutoOpenWeb=".
    if (inTools && line.rfind("AutoOpenWeb=", 0) == 0) return line.substr(12);
  }
  return "<none>";
}

// Lowercases in place and always returns true. The paths are compared without regard to case,
// since the recorder may receive them in a different case.
bool Lower(std::string* text) {
  std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
  return true;
}

// SecureProtocols in the current user's Internet settings.
struct ProtocolsValue {
  // False means the key or the value could not be read, and the other two fields then stay 0.
  bool present = false;
  DWORD type = 0;
  // Only four bytes are read and written, so for a REG_BINARY value this holds just its first four
  // bytes.
  DWORD value = 0;
};

ProtocolsValue ReadProtocols() {
  ProtocolsValue read;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_READ, &key) != ERROR_SUCCESS) return read;
  // With a four-byte buffer, a longer value makes the query fail, and the value then counts as
  // absent.
  DWORD size = sizeof read.value;
  read.present = RegQueryValueExA(key, "SecureProtocols", nullptr, &read.type, reinterpret_cast<BYTE*>(&read.value),
                                  &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read;
}

void WriteProtocols(const ProtocolsValue& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // The DWORD's four bytes are written under the saved type, so a REG_BINARY value gets them in
  // memory order. An absent value is deleted, which restores the "no value" state.
  if (value.present)
    RegSetValueExA(key, "SecureProtocols", 0, value.type, reinterpret_cast<const BYTE*>(&value.value),
                   sizeof value.value);
  else
    RegDeleteValueA(key, "SecureProtocols");
  RegCloseKey(key);
}

// The progress positions the key-check dialog's bar is given, recorded on
// the calling thread.
std::vector<int> positions;
HHOOK positionHook = nullptr;

LRESULT CALLBACK RecordPosition(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  // WH_CALLWNDPROC sees messages sent to windows of the hooked thread before their window
  // procedure runs; PBM_SETPOS carries the new position in wParam.
  if (code == HC_ACTION && message->message == PBM_SETPOS && GetDlgCtrlID(message->hwnd) == IDC_CHECK_PROGRESS)
    positions.push_back(static_cast<int>(message->wParam));
  // Passing the message on keeps the progress bar and any other hooks working.
  return CallNextHookEx(positionHook, code, wParam, lParam);
}

class ManageTest : public EnvironmentTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so library_.module is loaded before it is handed to pinui.
    EnvironmentTest::SetUp();
    // The progress bar's class is the host's to register.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    pinui::SetUiModule(library_.module);
    // The value is saved before any case writes its own.
    protocols_ = ReadProtocols();
  }
  void TearDown() override {
    // The saved value is restored before the base TearDown resets the PC and checks handles and
    // the log.
    WriteProtocols(protocols_);
    EnvironmentTest::TearDown();
  }

 public:
  std::string UiText(int id) {
    char loaded[1024] = {};
    // Strings come from the module set in SetUp; text longer than 1023 characters is cut short.
    pinui::LoadUiText(id, loaded, sizeof loaded);
    return loaded;
  }

  // A key whose check passes: its RSA certificate registered, TLS 1.2 on.
  void HealthyKey(const std::string& profile = "personalised") {
    PlugKey(profile);
    AddCert("r", "sig", "rsa", 2048);
    // The certificate is put into MY directly, without a repair, so the check finds it registered.
    client_pc::AddToStore("MY", CertOf("r", "sig"));
    // This is the value the "TLS 1.2 on" case of the key check passes with.
    WriteProtocols({true, REG_DWORD, 0xA80});
  }

  // Manage 5 with the bar's positions recorded.
  unsigned CheckKey() {
    positions.clear();
    // The hook covers only the thread that calls CheckKey, so tests call it on their AsyncCall
    // thread; it is removed once Manage 5 returns.
    positionHook = SetWindowsHookExA(WH_CALLWNDPROC, RecordPosition, nullptr, GetCurrentThreadId());
    const unsigned code = library_.Manage(5, 0, 0);
    UnhookWindowsHookEx(positionHook);
    return code;
  }

  bool ShowsIcon(HWND dialog, int iconId) {
    const auto shown = reinterpret_cast<HICON>(SendDlgItemMessageA(dialog, IDC_CHECK_ICON, STM_GETICON, 0, 0));
    // This compares handles, which works because LoadIconA returns the shared handle of the icon
    // resource.
    return shown != nullptr && shown == LoadIconA(library_.module, MAKEINTRESOURCEA(iconId));
  }

  // The key-check dialog once its worker has decided.
  HWND CheckedDialog() {
    HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_CHECK_PROGRESS); });
    // The check icon being shown is taken as the sign that the worker has decided. The wait's
    // result is ignored, so the dialog is returned even if the wait times out.
    if (dialog != nullptr) WaitUntil([&] { return Shows(dialog, IDC_CHECK_ICON); }, kWindowMs);
    return dialog;
  }

  ProtocolsValue protocols_;
};

TEST_F(ManageTest, ChangePinOutcomesAsResultCodes) {
  {
    DialogWatcher none(library_.module);
    // This runs without a key; the watcher confirms that no dialog or system box appeared.
    EXPECT_EQ(library_.Manage(1, 0, 0), 1011u) << "no key";
    EXPECT_EQ(none.seen + none.systemBoxes, 0) << "no key, no dialog";
  }

  PlugKey();
  {
    // Manage blocks until its dialog closes, so it runs on another thread while this one drives
    // the dialog.
    AsyncCall change([&] { return library_.Manage(1, 0, 0); });
    HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_NEW_PIN); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(dialog), UiText(text::kChangePinTitle));
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(change.Wait(kCallMs));
    EXPECT_EQ(change.result(), 3011u) << "cancelled";
  }

  ResetBench();
  PlugKey("locked-pin");
  {
    AsyncCall change([&] { return library_.Manage(1, 0, 0); });
    HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_NEW_PIN); });
    ASSERT_NE(dialog, nullptr);
    SubmitPinChange(dialog);
    // The locked key's tip is taken and closed before the call is waited for.
    EXPECT_EQ(TakeTip(), UiText(text::kPinLocked));
    ASSERT_TRUE(change.Wait(kCallMs));
    EXPECT_EQ(change.result(), 1091u) << "locked";
  }
}

// The ".cer" association of the prefix runs a recorder instead of the
// certificate viewer.
void RegisterRecordingViewer() {
  // Both the recorder's path and "%1" are quoted, so paths with spaces arrive whole.
  const std::string command = "\"" + pinui_test::ProgramDirectory() + "manage_open_recorder.exe\" \"%1\"";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".cer", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // 14 is the 13 characters of "SbRecordedCer" plus the terminator.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("SbRecordedCer"), 14);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "SbRecordedCer\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size includes the terminator, as REG_SZ data should.
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>(command.size() + 1));
  RegCloseKey(key);
}

TEST_F(ManageTest, CertificateWrittenOverTheOldFileAndOpened) {
  RegisterRecordingViewer();
  const std::string path = TempFolder() + kCertificateFileName;
  const std::string opened = TempFolder() + "cer-opened.log";
  DeleteFileA(path.c_str());
  DeleteFileA(opened.c_str());

  // Without a key, Manage 2 answers 1011 before anything is written.
  EXPECT_EQ(library_.Manage(2, 0, 3), 1011u) << "no key";
  PlugKey();
  AddCert("r", "sig", "rsa", 2048);
  AddCert("e", "kx", "sm2", 256);
  // No SM2 signing certificate on this key: nothing written, nothing opened.
  EXPECT_EQ(library_.Manage(2, 2, 1), 3014u);
  EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);

  const struct {
    const char* name;
    int keyKind, certKind;
    const char* container;
    const char* spec;
  } cases[] = {{"RSA", 0, 3, "r", "sig"}, {"SM2 encryption", 2, 2, "e", "kx"}};
  std::size_t shown = 0;
  for (const auto& c : cases) {
    // A longer file from before: the certificate replaces it whole.
    WriteFileText(path, std::string(6000, 'x'));
    EXPECT_EQ(library_.Manage(2, c.keyKind, c.certKind), 0u) << c.name;
    EXPECT_EQ(FileBytes(path), CertOf(c.container, c.spec)) << c.name;
    // shown counts the openings expected so far; the recorder appends one line for each opening.
    ++shown;
    ASSERT_TRUE(WaitUntil([&] { return Lines(opened).size() >= shown; }, kWindowMs)) << c.name << ": not opened";
    std::string recorded = Lines(opened).back(), expected = path;
    // Windows paths are case-insensitive, so both sides are lowercased before comparing.
    Lower(&recorded);
    Lower(&expected);
    EXPECT_EQ(recorded, expected) << c.name;
  }
  // The 3014 call earlier must not have added a line.
  EXPECT_EQ(Lines(opened).size(), shown) << "opened for the missing certificate too";
}

TEST_F(ManageTest, KeyCertificatesRegisteredAsTheRepairDoes) {
  const struct {
    const char* name;
    std::function<void(ManageTest*)> arrange;
    unsigned code;
    int text;
    bool successIcon;
  } cases[] = {
      {"RSA only", [](ManageTest* t) { t->PlugKey(); t->AddCert("r", "sig", "rsa", 2048); }, 0, 302, true},
      {"SM2 without RSA", [](ManageTest* t) { t->PlugKey(); t->AddCert("s", "sig", "sm2", 256); }, 1063, 303,
       false},
      {"no key", [](ManageTest*) {}, 1011, 303, false},
  };
  for (const auto& c : cases) {
    // Each case starts from a provisioned PC and an empty bench, so certificates from an earlier
    // case do not carry over.
    client_pc::Reset();
    ResetBench();
    c.arrange(this);
    DialogWatcher tip(library_.module);
    // Unlike Repair 1063, which answers 1 or 0, Manage 3 answers 0 on success and an error code
    // otherwise.
    EXPECT_EQ(library_.Manage(3, 0, 0), c.code) << c.name;
    // The watcher polls every 20 ms; the pause lets it finish with the tip before its fields are
    // read.
    Sleep(100);
    EXPECT_EQ(tip.seen, 1) << c.name;
    EXPECT_EQ(tip.text, UiText(c.text)) << c.name;
    EXPECT_EQ(tip.successIcon, c.successIcon) << c.name;
    if (c.code == 0) {
      EXPECT_TRUE(client_pc::StoreHolds("MY", CertOf("r", "sig"))) << c.name;
    }
  }
}

TEST_F(ManageTest, QuickLoginReadFromAndSavedToTheSettingsFile) {
  const struct {
    const char* name;
    const char* before;  // the settings file's content
    bool shownOn;
    int choose;  // the radio button clicked, 0 for none
    int button;
    unsigned code;
    const char* after;  // AutoOpenWeb afterwards
    const char* screen;
  } cases[] = {
      {"on, switched off", "[TOOLS]\r\nAutoOpenWeb=1\r\n", true, IDC_QUICK_LOGIN_OFF, IDOK, 0, "0",
       "manage_quick_login_on"},
      {"off, switched on", "[TOOLS]\r\nAutoOpenWeb=0\r\n", false, IDC_QUICK_LOGIN_ON, IDOK, 0, "1", nullptr},
      {"cancelled", "[TOOLS]\r\nAutoOpenWeb=1\r\n", true, IDC_QUICK_LOGIN_OFF, IDCANCEL, 1, "1", nullptr},
      {"low byte 1 is on", "[TOOLS]\r\nAutoOpenWeb=257\r\n", true, 0, IDCANCEL, 1, "257", nullptr},
      {"2 is off", "[TOOLS]\r\nAutoOpenWeb=2\r\n", false, 0, IDOK, 0, "0", "manage_quick_login_off"},
      {"missing is off", "[OTHER]\r\nAutoOpenWeb=1\r\n", false, 0, IDOK, 0, "0", nullptr},
  };
  for (const auto& c : cases) {
    // Each case rewrites the whole file, so no case sees the previous case's save.
    WriteFileText(kSettingsFile, c.before);
    AsyncCall call([&] { return library_.Manage(4, 0, 0); });
    HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_QUICK_LOGIN_ON); });
    ASSERT_NE(dialog, nullptr) << c.name;
    EXPECT_FALSE(Shows(dialog, IDC_CLOSE_MARK)) << c.name;
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_QUICK_LOGIN_ON) == BST_CHECKED, c.shownOn) << c.name;
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_QUICK_LOGIN_OFF) == BST_CHECKED, !c.shownOn) << c.name;
    if (c.screen != nullptr) RequestScreenshot(c.screen, dialog);
    if (c.choose != 0) {
      // BM_CLICK is sent, not posted, so the radio button has changed before the check below.
      SendMessageA(GetDlgItem(dialog, c.choose), BM_CLICK, 0, 0);
      EXPECT_EQ(IsDlgButtonChecked(dialog, c.choose), BST_CHECKED) << c.name;
    }
    PostMessageA(dialog, WM_COMMAND, c.button, 0);
    // OK answers 0 and Cancel answers 1 in these cases.
    ASSERT_TRUE(call.Wait(kCallMs)) << c.name;
    EXPECT_EQ(call.result(), c.code) << c.name;
    EXPECT_EQ(QuickLoginValue(), c.after) << c.name;
    if (c.button == IDCANCEL) {
      // A cancel must leave the file byte for byte as it was, not just the value.
      EXPECT_EQ(client_pc::FileText(kSettingsFile), c.before) << c.name << ": written";
    }
  }
}

TEST_F(ManageTest, QuickLoginRefusedWithoutTheCspInstallation) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    unsigned code;
  } cases[] = {
      {"no registration",
       [] {
         client_pc::DeleteCspKey(client_pc::View::Native);
         client_pc::DeleteCspKey(client_pc::View::Wow32);
       },
       1021},
      {"module missing", [] { client_pc::HideProductFile("QJBANK.dll"); }, 1022},
      {"one view only", [] { client_pc::DeleteCspKey(client_pc::View::Wow32); }, 1023},
  };
  WriteFileText(kSettingsFile, "[TOOLS]\r\nAutoOpenWeb=1\r\n");
  for (const auto& c : cases) {
    // Each case breaks only its own part of a freshly reset CSP installation.
    client_pc::Reset();
    c.arrange();
    DialogWatcher none(library_.module);
    EXPECT_EQ(library_.Manage(4, 0, 0), c.code) << c.name;
    // These refusals come as result codes alone: neither a TipBox nor a system message box
    // appears.
    EXPECT_EQ(none.seen + none.systemBoxes, 0) << c.name << ": a dialog was shown";
  }
}

TEST_F(ManageTest, KeyCheckJudgesTheInternetSettingsAndRepairsThem) {
  // A passing check sets these positions in this order; a failed TLS check ends at 60, without the
  // final 100.
  const std::vector<int> passed{0, 80, 20, 60, 100};
  const std::vector<int> failedAtTls{0, 80, 20, 60};
  const struct {
    const char* name;
    ProtocolsValue before;
    bool passes;
    ProtocolsValue after;  // after the repair, or as before
    const char* screen;
  } cases[] = {
      {"TLS 1.2 on", {true, REG_DWORD, 0xA80}, true, {true, REG_DWORD, 0xA80}, "manage_key_check_passed"},
      {"no value", {false, 0, 0}, true, {false, 0, 0}, nullptr},
      {"TLS 1.2 off", {true, REG_DWORD, 0x280}, false, {true, REG_DWORD, 0xA80}, "manage_key_check_failed"},
      {"TLS 1.2 off, binary", {true, REG_BINARY, 0x280}, false, {true, REG_BINARY, 0xA80}, nullptr},
  };
  // One healthy key serves every case; only the SecureProtocols value changes between cases.
  HealthyKey();
  for (const auto& c : cases) {
    WriteProtocols(c.before);
    AsyncCall check([&] { return CheckKey(); });
    HWND dialog = CheckedDialog();
    ASSERT_NE(dialog, nullptr) << c.name;
    EXPECT_FALSE(Shows(dialog, IDC_CHECK_PROGRESS)) << c.name;
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_CHECK_STATUS)),
              UiText(c.passes ? text::kKeyCheckPassed : text::kKeyCheckFailed))
        << c.name;
    EXPECT_TRUE(ShowsIcon(dialog, c.passes ? IDI_SUCCESS_MARK : IDI_INFO_MARK)) << c.name;
    EXPECT_EQ(Shows(dialog, IDC_REPAIR_NOW), !c.passes) << c.name;
    if (c.screen != nullptr) RequestScreenshot(c.screen, dialog);
    // A passing check is closed with the close mark, and a failing one is answered with Repair
    // now, which returns 3.
    PostMessageA(dialog, WM_COMMAND, c.passes ? IDC_CLOSE_MARK : IDC_REPAIR_NOW, 0);
    ASSERT_TRUE(check.Wait(kCallMs)) << c.name;
    EXPECT_EQ(check.result(), c.passes ? 0u : 3u) << c.name;
    EXPECT_EQ(positions, c.passes ? passed : failedAtTls) << c.name;
    const ProtocolsValue now = ReadProtocols();
    EXPECT_EQ(now.present, c.after.present) << c.name;
    EXPECT_EQ(now.type, c.after.type) << c.name;
    // std::hex shows the register values in hexadecimal in a failure message.
    EXPECT_EQ(now.value, c.after.value) << std::hex << c.name;
  }
  // Closing a check that found something returns 0, and repairs nothing.
  WriteProtocols({true, REG_DWORD, 0x280});
  AsyncCall check([&] { return CheckKey(); });
  HWND dialog = CheckedDialog();
  ASSERT_NE(dialog, nullptr);
  PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(check.Wait(kCallMs));
  EXPECT_EQ(check.result(), 0u);
  EXPECT_EQ(ReadProtocols().value, 0x280u);
}

TEST_F(ManageTest, KeyCheckOffersTheSetPinDialogForTheInitialPin) {
  // The initial-pin profile makes the check's worker open the set-PIN dialog.
  HealthyKey("initial-pin");
  AsyncCall check([&] { return CheckKey(); });
  HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_CHECK_PROGRESS); });
  ASSERT_NE(dialog, nullptr);
  // The worker opens it, in set-PIN mode: no old PIN.
  HWND setPin = FindDialog([](HWND w) { return Has(w, IDC_NEW_PIN); });
  ASSERT_NE(setPin, nullptr);
  EXPECT_FALSE(Shows(setPin, IDC_OLD_PIN));
  EXPECT_EQ(WindowText(setPin), UiText(text::kSetPinTitle));
  RequestScreenshot("manage_key_check_set_pin", setPin);
  PostMessageA(setPin, WM_COMMAND, IDCANCEL, 0);

  WaitUntil([&] { return Shows(dialog, IDC_CHECK_ICON); }, kWindowMs);
  EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_CHECK_STATUS)), UiText(text::kKeyCheckFailed));
  EXPECT_TRUE(Shows(dialog, IDC_REPAIR_NOW));
  EXPECT_TRUE(ShowsIcon(dialog, IDI_INFO_MARK));
  RequestScreenshot("manage_key_check_pin_cancelled", dialog);

  // Repair now opens the PIN dialog again; cancelled once more, the check
  // answers that.
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(setPin); }));
  PostMessageA(dialog, WM_COMMAND, IDC_REPAIR_NOW, 0);
  HWND again = FindDialog([](HWND w) { return Has(w, IDC_NEW_PIN); });
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(Shows(again, IDC_OLD_PIN));
  PostMessageA(again, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(check.Wait(kCallMs));
  EXPECT_EQ(check.result(), 3011u);
  // After 0 and 80 the PIN step ends the check, so no later positions are set.
  EXPECT_EQ(positions, (std::vector<int>{0, 80}));
}

// These are passed as the check's three functions, each with a fixed answer.
unsigned NoCertificates() { return 1061; }
bool ProtocolsFine() { return true; }
void NothingToFix() {}

// The foreground window may go before the dialog opens over it: then the
// dialog was not created (and the caller tries again without an owner),
// whatever DialogBox answers; it never counts as saved or closed.
TEST_F(ManageTest, DialogsOverAnOwnerThatHasGoneAreNotCreated) {
  // Creating and then destroying a window gives a handle that no longer names a window.
  HWND gone = CreateWindowA("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  DialogWatcher none(library_.module);
  EXPECT_EQ(pinui::ShowQuickLoginDialog(gone, envcheck::ReadCspImagePath), -1);
  // The status is compared with LastKeyCheckStatus, not with a fixed value.
  unsigned status = 0xFFFF;
  EXPECT_EQ(pinui::ShowKeyCheckDialog(gone, {NoCertificates, ProtocolsFine, NothingToFix}, &status), -1);
  EXPECT_EQ(status, pinui::LastKeyCheckStatus());
  // So for the PIN dialogs, whose 0 means "done" (index 1 would report a
  // changed PIN, the verify dialog a verified one).
  keydevice::KeySession* current = nullptr;
  EXPECT_EQ(pinui::ShowChangePinDialog(gone, &current), -1);
  EXPECT_EQ(pinui::ShowVerifyPinDialog(gone, &current), -1);
  EXPECT_EQ(none.seen + none.systemBoxes, 0);
}

// Holds a key's lock on a thread of its own, as another program would.
class LockHolder {
 public:
  explicit LockHolder(const std::string& deviceName) : deviceName_(deviceName) {
    held_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &LockHolder::Hold, this, 0, nullptr);
    // The wait is limited to kWindowMs; holding() then shows whether the lock was taken.
    WaitForSingleObject(held_, kWindowMs);
  }
  ~LockHolder() {
    Release();
    CloseHandle(thread_);
    CloseHandle(held_);
    CloseHandle(release_);
  }
  bool holding() const { return holding_; }
  // Release sets a manual-reset event and joins the thread, so the second call from the destructor
  // returns at once.
  void Release() {
    SetEvent(release_);
    WaitForSingleObject(thread_, INFINITE);
  }

 private:
  static DWORD WINAPI Hold(void* self) {
    auto* holder = static_cast<LockHolder*>(self);
    keydevice::KeyLockHandle lock = keydevice::LockKeyByName(holder->deviceName_.c_str(), 10000);
    // Set before held_ is signalled, so the constructor's caller sees it after its wait.
    holder->holding_ = lock != nullptr;
    SetEvent(holder->held_);
    WaitForSingleObject(holder->release_, INFINITE);
    keydevice::UnlockKey(lock);
    return 0;
  }
  std::string deviceName_;
  HANDLE held_, release_, thread_;
  bool holding_ = false;
};

bool LogHas(const std::string& message) {
  // Only an exact match of a whole message counts.
  for (const std::string& line : umlog::Messages())
    if (line == message) return true;
  return false;
}

// The worker of a check that the user closed while it waited for the key
// keeps SignBridge mapped, ends on its own, and leaves the next exported
// call's key session alone.
TEST_F(ManageTest, KeyCheckClosedWhileItsWorkerWaitsForTheKeyLock) {
  HealthyKey();
  // The test's own way to the key, to learn the name of its lock.
  static keydevice::MSP msp(device::ProcessDeviceApi());
  keydevice::InstallProcessMsp(&msp);
  SetDefaultAllowedLabels();
  keydevice::KeySession* mine = nullptr;
  ASSERT_NE(keydevice::OpenFirstAcceptedKey(&mine), 0u);
  // LockHolder copies the device name, so closing the session next leaves the name intact.
  LockHolder otherProgram(mine->deviceName);
  keydevice::CloseKeySession(mine);
  ASSERT_TRUE(otherProgram.holding());

  {
    AsyncCall check([&] { return CheckKey(); });
    HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_CHECK_PROGRESS); });
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_CHECK_STATUS)), UiText(text::kKeyCheckRunning));
    RequestScreenshot("manage_key_check_running", dialog);
    // The check is closed while its worker still waits for the lock that otherProgram holds.
    PostMessageA(dialog, WM_COMMAND, IDC_CLOSE_MARK, 0);
    ASSERT_TRUE(check.Wait(kCallMs));
    EXPECT_EQ(check.result(), 0u);
  }
  // The host lets go of SignBridge while the worker still waits.
  library_.Unload();
  // The running worker keeps SignBridge loaded after the host's Unload.
  EXPECT_NE(GetModuleHandleA("SignBridge.dll"), nullptr) << "unmapped under a running worker";
  ASSERT_TRUE(library_.Load());

  // The next call opens the current key session and waits for the key
  // with the worker; the worker then runs its check to the end.
  AsyncCall change([&] { return library_.Manage(1, 0, 0); });
  otherProgram.Release();
  HWND dialog = FindDialog([](HWND w) { return Has(w, IDC_NEW_PIN); });
  ASSERT_NE(dialog, nullptr);
  // The PIN is submitted only after the worker has ended, so the change's session is tested after
  // the worker's release.
  ASSERT_TRUE(WaitUntil([] { return LogHas("KeyCheckWorker nRet=0"); }, kCallMs)) << "the worker did not end";
  SubmitPinChange(dialog);
  EXPECT_EQ(TakeTip(), UiText(text::kPinChangeDone));
  ASSERT_TRUE(change.Wait(kCallMs));
  EXPECT_EQ(change.result(), 0u) << "the PIN change lost its key session";

  // With its worker gone, SignBridge unloads.
  library_.Unload();
  // Unmapping happens once nothing keeps the module loaded, so it is polled for rather than
  // checked once.
  EXPECT_TRUE(WaitUntil([] { return GetModuleHandleA("SignBridge.dll") == nullptr; }, kWindowMs));
}

}  // namespace
}  // namespace envcheck_test
