// The banners and button faces as the dialogs load them (LoadBitmap by id;
// the resource loader picks the variant by the locale), pixel for pixel
// against the committed picture of the run's UI language, read here from
// the .bmp file itself rather than through the resource compiler or Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "PinTestDialog.h"
#include "Screens.h"
#include "UiThreadDialog.h"
#include "pinui/resources/ResourceIds.h"
#include "pinui/text/UiModule.h"

namespace pinui_test {
namespace {

struct WordedImage {
  int id;
  const char* simplified;
  const char* english;
  const char* traditional;
};

const WordedImage kWordedImages[] = {
    {IDB_BANNER_CHANGE_PIN, "banner_change_pin.bmp", "banner_change_pin_english.bmp",
     "banner_change_pin_traditional.bmp"},
    {IDB_KEYBOARD_FACE, "face_keyboard.bmp", "face_keyboard_english.bmp",
     "face_keyboard_traditional.bmp"},
    // "取消" is written alike in both scripts.
    {IDB_CANCEL_FACE, "face_cancel.bmp", "face_cancel_english.bmp", "face_cancel.bmp"},
    {IDB_OK_FACE, "face_ok.bmp", "face_ok_english.bmp", "face_ok_traditional.bmp"},
    {IDB_BANNER, "banner.bmp", "banner_english.bmp", "banner_traditional.bmp"},
    {IDB_REPAIR_FACE, "face_repair.bmp", "face_repair_english.bmp", "face_repair_traditional.bmp"},
    {IDB_BANNER_QUICK_LOGIN, "banner_quick_login.bmp", "banner_quick_login_english.bmp",
     "banner_quick_login_traditional.bmp"},
};

std::string RunLanguage() {
  const char* tag = std::getenv("PINUI_LANGUAGE");
  return tag == nullptr ? "" : tag;
}

// The file of an image for a language run: French has no pictures of its
// own and gets the simplified-Chinese ones, as it gets their texts.
const char* ExpectedFile(const WordedImage& image, const std::string& language) {
  if (language == "en_US") return image.english;
  if (language == "zh_TW") return image.traditional;
  return image.simplified;
}

std::vector<unsigned char> FileBytes(const std::string& name) {
  std::ifstream in(std::string(PINUI_IMAGES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 24-bit pixels, rows top-down without padding, blue-green-red.
struct Pixels {
  long width = 0, height = 0;
  std::vector<unsigned char> bgr;
  bool operator==(const Pixels&) const = default;
};

// An uncompressed 24-bit .bmp file, parsed by hand.
Pixels PixelsOfFile(const std::string& name) {
  const std::vector<unsigned char> file = FileBytes(name);
  Pixels p;
  BITMAPFILEHEADER fh{};
  BITMAPINFOHEADER ih{};
  if (file.size() < sizeof fh + sizeof ih) return p;
  std::memcpy(&fh, file.data(), sizeof fh);
  std::memcpy(&ih, file.data() + sizeof fh, sizeof ih);
  if (fh.bfType != 0x4D42 || ih.biBitCount != 24 || ih.biCompression != BI_RGB) return p;
  const long width = ih.biWidth, height = std::labs(ih.biHeight);
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  if (fh.bfOffBits + stride * height > file.size()) return p;
  p.width = width;
  p.height = height;
  for (long row = 0; row < height; ++row) {
    const long stored = ih.biHeight > 0 ? height - 1 - row : row;
    const unsigned char* line = file.data() + fh.bfOffBits + stride * stored;
    p.bgr.insert(p.bgr.end(), line, line + width * 3);
  }
  return p;
}

Pixels PixelsOfBitmap(HBITMAP bitmap) {
  Pixels p;
  BITMAP info{};
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof info, &info) == 0) return p;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = info.bmWidth;
  bi.bmiHeader.biHeight = -info.bmHeight;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  const std::size_t stride = (static_cast<std::size_t>(info.bmWidth) * 3 + 3) & ~std::size_t{3};
  std::vector<unsigned char> rows(stride * info.bmHeight);
  HDC screen = GetDC(nullptr);
  const int lines = GetDIBits(screen, bitmap, 0, info.bmHeight, rows.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (lines != info.bmHeight) return p;
  p.width = info.bmWidth;
  p.height = info.bmHeight;
  for (long row = 0; row < p.height; ++row)
    p.bgr.insert(p.bgr.end(), rows.begin() + stride * row, rows.begin() + stride * row + p.width * 3);
  return p;
}

// The language files that show the bitmap, for the failure message.
std::string WhichFileShows(const WordedImage& image, const Pixels& shown) {
  std::set<std::string> names;
  for (const char* name : {image.simplified, image.english, image.traditional})
    if (PixelsOfFile(name) == shown) names.insert(name);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return list.empty() ? "none of the variants" : list;
}

// Under the UI language of the run (LC_ALL), each banner and face id loads
// the picture with that language's words, as the dialogs load it.
TEST(UiImages, EachBannerAndFaceIsTheVariantOfTheLanguage) {
  const std::string language = RunLanguage();
  ASSERT_TRUE(language == "en_US" || language == "zh_CN" || language == "zh_TW" ||
              language == "fr_FR")
      << "PINUI_LANGUAGE names the LC_ALL of the run";
  for (const WordedImage& image : kWordedImages) {
    SCOPED_TRACE("bitmap " + std::to_string(image.id));
    const char* expectedName = ExpectedFile(image, language);
    const Pixels expected = PixelsOfFile(expectedName);
    ASSERT_GT(expected.width, 0) << expectedName << " is a 24-bit .bmp";
    // The other languages' pictures differ, so that a match tells them apart.
    for (const char* other : {image.simplified, image.english, image.traditional}) {
      if (std::strcmp(other, expectedName) != 0) {
        EXPECT_FALSE(PixelsOfFile(other) == expected) << other;
      }
    }

    HBITMAP loaded = LoadBitmapA(pinui::UiModule(), MAKEINTRESOURCEA(image.id));
    ASSERT_NE(nullptr, loaded);
    const Pixels shown = PixelsOfBitmap(loaded);
    DeleteObject(loaded);
    EXPECT_TRUE(shown == expected)
        << "expected " << expectedName << ", loaded " << WhichFileShows(image, shown);
  }
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<std::set<WORD>*>(found)->insert(language);
  return TRUE;
}

// The variants each id holds, whatever the run's language: exactly the five
// language entries (no language-neutral one, which the loader would take
// first for everyone), each the bytes of its file, all of one size.
TEST(UiImages, EveryBannerAndFaceHoldsItsFiveVariants) {
  struct Variant {
    WORD langId;
    const char* WordedImage::*file;
  };
  const Variant variants[] = {{0x0004, &WordedImage::simplified},
                              {0x0009, &WordedImage::english},
                              {0x0404, &WordedImage::traditional},
                              {0x0C04, &WordedImage::traditional},
                              {0x1404, &WordedImage::traditional}};
  HMODULE module = pinui::UiModule();
  const LPCSTR bitmapType = MAKEINTRESOURCEA(2);  // RT_BITMAP, whatever UNICODE says
  for (const WordedImage& image : kWordedImages) {
    SCOPED_TRACE("bitmap " + std::to_string(image.id));
    const Pixels simplified = PixelsOfFile(image.simplified);
    ASSERT_GT(simplified.width, 0) << image.simplified;
    std::set<WORD> languages;
    EnumResourceLanguagesA(module, bitmapType, MAKEINTRESOURCEA(image.id), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ((std::set<WORD>{0x0004, 0x0009, 0x0404, 0x0C04, 0x1404}), languages);
    for (const Variant& v : variants) {
      const char* name = image.*(v.file);
      HRSRC found = FindResourceExA(module, bitmapType, MAKEINTRESOURCEA(image.id), v.langId);
      ASSERT_NE(nullptr, found) << "language " << v.langId;
      const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
      const std::vector<unsigned char> resource(data, data + SizeofResource(module, found));
      // A bitmap resource is its file without the file header.
      const std::vector<unsigned char> file = FileBytes(name);
      ASSERT_GT(file.size(), sizeof(BITMAPFILEHEADER)) << name;
      EXPECT_TRUE(std::equal(resource.begin(), resource.end(),
                             file.begin() + sizeof(BITMAPFILEHEADER), file.end()))
          << "language " << v.langId << " is not " << name;
      const Pixels variant = PixelsOfFile(name);
      EXPECT_EQ(simplified.width, variant.width) << name;
      EXPECT_EQ(simplified.height, variant.height) << name;
    }
  }
}

// The verify and change templates with the shared look, under the run's
// language, for people to judge.
// The quick-login and key-check templates carry words of their own: the
// loader picks them by the locale as it picks the pictures. Read through
// the wide functions, which show the template's words whatever the ANSI
// code page.
INT_PTR CALLBACK InertDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

TEST(UiImages, ManageDialogWordsAreThoseOfTheLanguage) {
  const std::string language = RunLanguage();
  ASSERT_FALSE(language.empty()) << "PINUI_LANGUAGE is not set";
  struct Words {
    const wchar_t* on;
    const wchar_t* off;
    bool statusOnOneLine;
  } expected = {L"\u5F00\u901A", L"\u5173\u95ED", true};  // 开通 关闭
  if (language == "en_US") expected = {L"On", L"Off", false};
  if (language == "zh_TW") expected = {L"\u958B\u901A", L"\u95DC\u9589", true};  // 開通 關閉

  HWND quickLogin = CreateDialogParamW(pinui::UiModule(), MAKEINTRESOURCEW(IDD_QUICK_LOGIN), nullptr, InertDialog, 0);
  ASSERT_NE(quickLogin, nullptr);
  wchar_t text[64] = {};
  GetDlgItemTextW(quickLogin, IDC_QUICK_LOGIN_ON, text, 64);
  EXPECT_STREQ(text, expected.on);
  GetDlgItemTextW(quickLogin, IDC_QUICK_LOGIN_OFF, text, 64);
  EXPECT_STREQ(text, expected.off);
  DestroyWindow(quickLogin);

  // English status texts are long: they wrap instead of standing on one
  // centred line.
  HWND keyCheck = CreateDialogParamW(pinui::UiModule(), MAKEINTRESOURCEW(IDD_KEY_CHECK), nullptr, InertDialog, 0);
  ASSERT_NE(keyCheck, nullptr);
  const LONG style = GetWindowLongW(GetDlgItem(keyCheck, IDC_CHECK_STATUS), GWL_STYLE);
  EXPECT_EQ((style & SS_CENTERIMAGE) != 0, expected.statusOnOneLine);
  DestroyWindow(keyCheck);
}

TEST(UiImagesScreens, VerifyAndChange) {
  for (int id : {IDD_VERIFY_PIN, IDD_CHANGE_PIN}) {
    PinTestSetup setup{id, false};
    UiThreadDialog dialog(id, PinTestDialogProc, reinterpret_cast<LPARAM>(&setup));
    ASSERT_NE(nullptr, dialog.hwnd());
    const char* name = id == IDD_VERIFY_PIN ? "faces_verify_" : "faces_change_";
    RequestScreenshot((name + RunLanguage()).c_str(), dialog.hwnd());
    dialog.Close();
  }
}

}  // namespace
}  // namespace pinui_test
