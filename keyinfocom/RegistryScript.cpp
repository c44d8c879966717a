/*
 * Parses the registrar script into a flat list of registry entries. Tokens splits the text at
 * white space and at single-quoted strings. Parser reads it by recursive descent from the HKCR
 * root through Body, Key and NamedValue, appending each key before the values and subkeys it
 * holds. A ForceRemove flag is passed down so that everything inside such a key is marked for
 * removal with it. Any unexpected token makes parsing fail, and the partial list is discarded.
 */
#include "keyinfocom/RegistryScript.h"

#include <cctype>

namespace keyinfocom {
namespace {

// Nesting deeper than any registration needs is refused.
constexpr int kMaxDepth = 16;

struct Token {
  enum Kind { End, Open, Close, Equals, Word, Quoted, Bad } kind = End;
  std::string text;
};

class Tokens {
 public:
  Tokens(const char* text, std::size_t length) : text_(text), end_(text + length) {}

  Token Next() {
    while (text_ < end_ && std::isspace(static_cast<unsigned char>(*text_))) ++text_;
    Token token;
    // At the end of the text the token is End with empty text.
    if (text_ == end_) return token;
    if (*text_ == '\'') return QuotedText();
    // Tokens end at white space only: a class key's name carries braces.
    while (text_ < end_ && !std::isspace(static_cast<unsigned char>(*text_)))
      token.text.push_back(*text_++);
    // A brace or an equals sign is a token of its own only when white space surrounds it; for
    // example "a{" is a single Word.
    token.kind = token.text == "{"   ? Token::Open
                 : token.text == "}" ? Token::Close
                 : token.text == "=" ? Token::Equals
                                     : Token::Word;
    return token;
  }

 private:
  // '...' with '' standing for one quote.
  Token QuotedText() {
    Token token;
    token.kind = Token::Quoted;
    ++text_;
    for (;;) {
      // A quote left open to the end of the text gives Bad, which no rule accepts.
      if (text_ == end_) return Token{Token::Bad, {}};
      if (*text_ == '\'') {
        // Example: 'it''s' yields it's.
        if (text_ + 1 < end_ && text_[1] == '\'') {
          token.text.push_back('\'');
          text_ += 2;
          continue;
        }
        ++text_;
        return token;
      }
      token.text.push_back(*text_++);
    }
  }

  const char* text_;
  const char* end_;
};

bool SameWord(const std::string& word, const char* expected) {
  std::size_t i = 0;
  // The match ignores case but must have the same length: "hkcr" matches HKCR, while "HKCRX" and
  // "HKC" do not.
  for (; expected[i]; ++i)
    if (i >= word.size() ||
        std::tolower(static_cast<unsigned char>(word[i])) !=
            std::tolower(static_cast<unsigned char>(expected[i])))
      return false;
  return i == word.size();
}

class Parser {
 public:
  Parser(const char* text, std::size_t length, std::vector<RegistryEntry>* entries)
      : tokens_(text, length), entries_(entries) {
    Advance();
  }

  bool Script() {
    if (current_.kind != Token::Word ||
        !(SameWord(current_.text, "HKCR") || SameWord(current_.text, "HKEY_CLASSES_ROOT")))
      return false;
    Advance();
    if (!Expect(Token::Open)) return false;
    // The root's body is at depth 1, and its empty path tells Body that no key is there to hold a
    // named value.
    if (!Body("", false, 1)) return false;
    // Any token after the root's closing brace makes the script invalid.
    return current_.kind == Token::End;
  }

 private:
  void Advance() { current_ = tokens_.Next(); }

  bool Expect(Token::Kind kind) {
    if (current_.kind != kind) return false;
    Advance();
    return true;
  }

  // "= s '...'": the one value type the server registers.
  bool StringValue(std::string* data) {
    if (!Expect(Token::Equals)) return false;
    if (current_.kind != Token::Word || !SameWord(current_.text, "s")) return false;
    Advance();
    if (current_.kind != Token::Quoted) return false;
    *data = current_.text;
    Advance();
    return true;
  }

  // The entries between a key's braces, up to and including its '}'.
  bool Body(const std::string& path, bool insideForceRemove, int depth) {
    // Braces nested deeper than kMaxDepth fail here instead of recursing further.
    if (depth > kMaxDepth) return false;
    for (;;) {
      if (current_.kind == Token::Close) {
        Advance();
        return true;
      }
      if (current_.kind == Token::Word && SameWord(current_.text, "val")) {
        // A val directly under the root has no key to belong to, so the parse fails.
        if (path.empty() || !NamedValue(path, insideForceRemove)) return false;
        continue;
      }
      if (!Key(path, insideForceRemove, depth)) return false;
    }
  }

  bool NamedValue(const std::string& path, bool insideForceRemove) {
    Advance();
    if (current_.kind != Token::Word && current_.kind != Token::Quoted) return false;
    RegistryEntry entry;
    entry.key = path;
    entry.valueName = current_.text;
    Advance();
    if (!StringValue(&entry.data)) return false;
    entry.hasData = true;
    // Inside a ForceRemove key the value goes with that key; otherwise it is removed on its own.
    entry.removal = insideForceRemove ? OnUnregister::WithEnclosingKey : OnUnregister::Remove;
    entries_->push_back(entry);
    return true;
  }

  bool Key(const std::string& parent, bool insideForceRemove, int depth) {
    // Without a flag, a key only inherits whether it lies inside a ForceRemove key.
    OnUnregister removal = insideForceRemove ? OnUnregister::WithEnclosingKey : OnUnregister::Remove;
    if (current_.kind == Token::Word && SameWord(current_.text, "NoRemove")) {
      removal = OnUnregister::NeverRemove;
      Advance();
    } else if (current_.kind == Token::Word && SameWord(current_.text, "ForceRemove")) {
      removal = OnUnregister::ReplaceWhole;
      Advance();
    }
    if ((current_.kind != Token::Word && current_.kind != Token::Quoted) || current_.text.empty())
      return false;
    RegistryEntry entry;
    // Paths are joined with a backslash: a key Foo inside the key CLSID gives CLSID\Foo.
    entry.key = parent.empty() ? current_.text : parent + "\\" + current_.text;
    entry.removal = removal;
    Advance();
    if (current_.kind == Token::Equals) {
      if (!StringValue(&entry.data)) return false;
      entry.hasData = true;
    }
    const std::string path = entry.key;
    // The key is pushed before its body is read, so each key comes before everything it holds.
    entries_->push_back(std::move(entry));
    // A key without braces has no body; the current token then belongs to the parent's body.
    if (current_.kind != Token::Open) return true;
    Advance();
    // ForceRemove on this key or on any ancestor marks every nested entry WithEnclosingKey.
    return Body(path, insideForceRemove || removal == OnUnregister::ReplaceWhole, depth + 1);
  }

  Tokens tokens_;
  Token current_;
  std::vector<RegistryEntry>* entries_;
};

}  // namespace

bool ParseRegistryScript(const char* text, std::size_t length, std::vector<RegistryEntry>* entries) {
  if (!entries) return false;
  // The list is cleared on entry and again on failure, so a caller never sees a partial list.
  entries->clear();
  if (!text) return false;
  Parser parser(text, length, entries);
  if (parser.Script()) return true;
  entries->clear();
  return false;
}

}  // namespace keyinfocom
