#include "pinui/masking/PinEntry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace pinui;

constexpr int kOld = 604, kNew = 605, kConfirm = 606, kVerifyField = 3007;

ShadowMask TestMask() {
  ShadowMask mask;
  for (std::size_t i = 0; i < kShadowMaskSize; ++i)
    mask.bytes[i] = static_cast<unsigned char>(0x5A ^ (i * 29));
  return mask;
}

// What a PIN field does: its text after an edit, then MaskPinEdit's
// rewrite as asterisks (which calls back with the asterisks).
class MaskedField {
 public:
  MaskedField(PinEntry* entry, int id) : entry_(entry), id_(id) {}

  // The user typed c at the end (the caret is always at the end).
  void Type(char c) { Change(text_ + c, text_.size() + 1); }
  void Backspace() { Change(text_.substr(0, text_.size() - 1), text_.size() - 1); }
  void Change(const std::string& text, std::size_t caret) {
    text_ = text;
    if (MaskFieldChange(entry_, id_, text_.data(), text_.size(), caret)) {
      text_.assign(text_.size(), '*');
      // Setting the asterisks raises one more change notification.
      EXPECT_FALSE(MaskFieldChange(entry_, id_, text_.data(), text_.size(), text_.size()));
    }
  }
  const std::string& text() const { return text_; }
  std::string Revealed() const {
    unsigned char plain[32] = {};
    const std::size_t n = RevealPin(*ShadowOf(entry_, id_), entry_->mask, plain, sizeof plain);
    return std::string(reinterpret_cast<char*>(plain), n);
  }

 private:
  PinEntry* entry_;
  int id_;
  std::string text_;
};

class PinEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int ids[] = {kOld, kNew, kConfirm};
    ResetPinEntry(&entry, ids, 3, TestMask());
  }
  PinEntry entry;
};

TEST_F(PinEntryTest, TypedCharactersArriveMaskedAndTheFieldShowsAsterisks) {
  MaskedField field(&entry, kOld);
  for (char c : std::string("Zk7Q")) field.Type(c);
  EXPECT_EQ("****", field.text());
  EXPECT_EQ("Zk7Q", field.Revealed());
  const PinShadow& shadow = *ShadowOf(&entry, kOld);
  EXPECT_EQ(4, shadow.bytes[0]);
  EXPECT_NE(0, std::memcmp("Zk7Q", shadow.bytes + 1, 4)) << "the shadow holds no plain PIN";
}

TEST_F(PinEntryTest, BackspaceDropsTheLastCharacterAndItsMaskedByte) {
  MaskedField field(&entry, kNew);
  for (char c : std::string("a1b2c3")) field.Type(c);
  field.Backspace();
  field.Backspace();
  EXPECT_EQ("****", field.text());
  EXPECT_EQ("a1b2", field.Revealed());
  const PinShadow& shadow = *ShadowOf(&entry, kNew);
  for (std::size_t i = 5; i <= kShadowCapacity; ++i) EXPECT_EQ(0, shadow.bytes[i]) << i;
  field.Type('x');
  EXPECT_EQ("a1b2x", field.Revealed());
}

TEST_F(PinEntryTest, EmptyingTheFieldEmptiesItsShadow) {
  MaskedField field(&entry, kConfirm);
  for (char c : std::string("abc")) field.Type(c);
  field.Change("", 0);
  EXPECT_EQ("", field.Revealed());
  const PinShadow& shadow = *ShadowOf(&entry, kConfirm);
  for (std::size_t i = 0; i <= kShadowCapacity; ++i) EXPECT_EQ(0, shadow.bytes[i]) << i;
}

TEST_F(PinEntryTest, FieldsKeepTheirOwnShadows) {
  MaskedField oldField(&entry, kOld), newField(&entry, kNew);
  oldField.Type('1');
  newField.Type('a');
  oldField.Type('2');
  newField.Type('b');
  EXPECT_EQ("12", oldField.Revealed());
  EXPECT_EQ("ab", newField.Revealed());
}

TEST_F(PinEntryTest, SameLengthInAnotherFieldIsARealChange) {
  MaskedField oldField(&entry, kOld), newField(&entry, kNew);
  oldField.Type('1');
  // Same length as the last masked field, but another field: processed.
  newField.Type('a');
  EXPECT_EQ("a", newField.Revealed());
}

TEST_F(PinEntryTest, SeveralCharactersAtOnceAreTakenBeforeTheCaret) {
  MaskedField field(&entry, kNew);
  field.Type('a');
  // A paste of "bcd" at the end: the field now reads "*bcd", caret at 4.
  field.Change("*bcd", 4);
  EXPECT_EQ("abcd", field.Revealed());
  EXPECT_EQ("****", field.text());
}

TEST_F(PinEntryTest, AReplacementOfTheSameLengthIsNotMistakenForTheEcho) {
  MaskedField field(&entry, kNew);
  field.Type('a');
  field.Type('b');
  // Select all and paste two characters: same length, not asterisks.
  field.Change("xy", 2);
  EXPECT_EQ("**", field.text()) << "the pasted text must not stay in plain";
}

TEST_F(PinEntryTest, TextBeyondTheMaskedLimitIsCut) {
  MaskedField field(&entry, kNew);
  const std::string longText(40, 'q');
  field.Change(longText, longText.size());
  EXPECT_EQ(std::string(kMaxMaskedLength, 'q'), field.Revealed());
}

TEST_F(PinEntryTest, UnknownFieldIsLeftAlone) {
  EXPECT_FALSE(MaskFieldChange(&entry, 999, "a", 1, 1));
  EXPECT_EQ(nullptr, ShadowOf(&entry, 999));
}

TEST(PinEntryOneField, TracksOnlyTheLength) {
  PinEntry entry;
  const int ids[] = {kVerifyField};
  ResetPinEntry(&entry, ids, 1, TestMask());
  MaskedField field(&entry, kVerifyField);
  for (char c : std::string("Pa55w0rd")) field.Type(c);
  EXPECT_EQ("********", field.text());
  EXPECT_EQ("Pa55w0rd", field.Revealed());
}

TEST(PinEntryReset, ZeroesShadowsAndStateAndTakesTheMask) {
  PinEntry entry;
  std::memset(&entry, 0xCC, sizeof entry);
  const int ids[] = {kOld, kNew};
  const ShadowMask mask = TestMask();
  ResetPinEntry(&entry, ids, 2, mask);
  EXPECT_EQ(2, entry.fieldCount);
  EXPECT_EQ(0, entry.lastField);
  EXPECT_EQ(0u, entry.lastLength);
  EXPECT_EQ(0, std::memcmp(mask.bytes, entry.mask.bytes, sizeof mask.bytes));
  for (const PinShadow& s : entry.shadows)
    for (unsigned char b : s.bytes) EXPECT_EQ(0, b);
  WipePinEntry(&entry);
  for (unsigned char b : entry.mask.bytes) EXPECT_EQ(0, b);
}

}  // namespace
