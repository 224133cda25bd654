// Sub-functions 22 and 23: splitting a line of script source into tokens, and measuring a run of texts.
#include <cstring>

#include "app/commands/system_services.h"
#include "base/sjis.h"
#include "script/compiled_format.h"
#include "script/flow_support.h"
#include "script/variables.h"

namespace {

// Token kinds the editor scripts switch on.
enum : int64_t {
  kTokLineBreak = 0,
  kTokIncrement = 11,
  kTokAddAssign = 12,
  kTokMulAssign = 14,
  kTokDivAssign = 15,
  kTokOther = 16,
  kTokString = 31,
  kTokWord = 32,
  kTokBackslash = 51,
  kTokOpen = 52,
  kTokClose = 53,
  kTokComma = 54,
  kTokAt = 55,
  kTokDollar = 56,
  kTokHash = 57,
};

// Shift-JIS lead bytes count as word bytes, so a double-byte character joins a word; its trail
// byte is skipped by the caller's step and never tested here.
bool IsWordByte(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '.' ||
         IsSjisLead(c);
}

// Token i's text goes to texts[first+i] and its kind to kinds[first+i], so the two arrays stay
// aligned by the shared count.
class TokenWriter {
 public:
  TokenWriter(ArrayRef texts, ArrayRef kinds) : texts_(texts), kinds_(kinds) {}
  // Stores the token at the current count; false when a report stopped the engine.
  bool Put(int64_t kind, std::string_view text) {
    if (!PutText(text)) return false;
    ScriptVariable* v = Variable(kinds_.var);
    const int64_t k = kinds_.first + count_;
    int rc = 0;
    // A float kinds array receives the kind as a double; any other variable type receives the
    // integer.
    if (v && v->mType == qbn::kTypeFloat)
      rc = StoreVariableFloat(kinds_.var, k, static_cast<double>(kind));
    else
      rc = StoreVariableNumber(kinds_.var, k, kind);
    // The count moves on before the store is checked; a false return makes the caller stop anyway.
    ++count_;
    return AfterStore(rc) == 0;
  }
  // Writes the text where the next token goes, without counting it (the next token overwrites it).
  bool PutText(std::string_view text) {
    const int rc =
        StoreVariableString(texts_.var, texts_.first + count_, text.data(), static_cast<uint32_t>(text.size()));
    return AfterStore(rc) == 0;
  }
  int64_t count() const { return count_; }

 private:
  ArrayRef texts_, kinds_;
  int64_t count_ = 0;
};

}  // namespace

// The flag element carries an open block comment from one line to the next: it is read here and
// written back by finish on each exit that is not a failure.
int64_t TokenizeText(std::string_view text, ArrayRef texts, ArrayRef kinds, ArrayRef flag) {
  TokenWriter out(texts, kinds);
  bool comment = ReadElementAsInt(flag.var, flag.first) != 0;
  size_t commentStart = 0;  // a line that begins inside a comment keeps it from its first byte
  const size_t n = text.size();
  auto at = [&](size_t i) { return i < n ? static_cast<uint8_t>(text[i]) : uint8_t{0}; };
  // At least one byte per step, so every loop advances even where the width reads as 0.
  auto step = [&](size_t i) { return std::max<size_t>(1, SjisCharWidth(text, i)); };
  auto finish = [&](int64_t result) -> int64_t {
    if (AfterStore(StoreVariableNumber(flag.var, flag.first, comment ? 1 : 0)) != 0) return -1;
    return result;
  };
  size_t i = 0;
  while (i < n) {
    const uint8_t c = at(i);
    if (comment) {
      if (c == '*' && at(i + 1) == '/') {
        if (!out.PutText(text.substr(commentStart, i + 2 - commentStart))) return -1;
        comment = false;
        i += 2;
      } else if (c == '\r') {
        if (!out.Put(kTokLineBreak, "\r")) return -1;
        ++i;
      } else {
        i += step(i);
      }
      continue;
    }
    const uint8_t next = at(i + 1);
    bool ok = true;
    // '-' can start a word but not continue one, and '/' can continue a word but not start one:
    // "a-b" gives "a" and "-b", while "a/b" is one word.
    if (c == '-' || IsWordByte(c)) {
      size_t j = i + step(i);
      while (j < n && (IsWordByte(at(j)) || at(j) == '/')) j += step(j);
      ok = out.Put(kTokWord, text.substr(i, j - i));
      i = j;
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && at(j) != '"' && at(j) != '\r') j += step(j);
      // An unclosed string runs to the end of the text.
      if (j < n) ++j;  // the closing quote or CR belongs to the string
      ok = out.Put(kTokString, text.substr(i, j - i));
      i = j;
    } else if (c == ' ' || c == '\t') {
      while (i < n && at(i) == c) ++i;
    } else if (c == '/' && next == '/') {
      // The rest of the line is a comment: a line break ends the tokens.
      if (!out.Put(kTokLineBreak, "\r")) return -1;
      // Nothing after the slashes is read; the flag is still written.
      return finish(out.count());
    } else if (c == '/' && next == '*') {
      comment = true;
      commentStart = i;
      i += 2;
    } else if (c == ';') {
      // Semicolons yield no token.
      ++i;
    } else {
      // Any byte not handled above or below is a one-byte token of kind 16, e.g. '=' or '<'.
      int64_t kind = kTokOther;
      size_t len = 1;
      std::string_view tokenText = text.substr(i, 1);
      switch (c) {
        case '\\': kind = kTokBackslash; break;
        case '(': kind = kTokOpen; break;
        case ')': kind = kTokClose; break;
        case ',': kind = kTokComma; break;
        case '@': kind = kTokAt; break;
        case '$': kind = kTokDollar; break;
        case '#':
          kind = kTokHash;
          if (next == '=') len = 2;  // "#=" is one token that reads as "#"
          break;
        case '+':
          if (next == '+')
            kind = kTokIncrement, len = 2;
          else if (next == '=')
            kind = kTokAddAssign, len = 2;
          break;
        case '*':
          if (next == '=') kind = kTokMulAssign, len = 2;
          break;
        case '/':
          if (next == '=') kind = kTokDivAssign, len = 2;
          break;
        default: break;
      }
      // Only the two-byte operators take both bytes as text; "#=" moves past two bytes but keeps
      // "#".
      if (len == 2 && kind != kTokHash) tokenText = text.substr(i, 2);
      ok = out.Put(kind, tokenText);
      i += len;
    }
    if (!ok) return -1;
  }
  // A line that ends inside a block comment stores no text for it and leaves the flag at 1.
  return finish(out.count());
}

// Stops at the first empty or null text, storing its 0, or at the end of the source array, e.g.
// "ab", "c", "" stores 2, 1, 0 and returns 2. A missing source variable gives 0 with nothing
// stored.
int64_t MeasureStringArray(ArrayRef source, ArrayRef target) {
  const ScriptVariable* src = Variable(source.var);
  int64_t count = 0;
  for (int64_t k = 0; src && source.first + k < src->mCount; ++k) {
    const char* t = GetVariableText(source.var, source.first + k);
    const int64_t len = t ? static_cast<int64_t>(std::strlen(t)) : 0;
    if (AfterStore(StoreVariableNumber(target.var, target.first + k, len)) != 0) return -1;
    if (len == 0) break;
    ++count;
  }
  return count;
}

int32_t SysTokenize(SystemCall& c) {
  ArrayRef texts, kinds, flag;
  // n[2] to n[4] hold the packed references; c.ta is the line to split.
  if (!UnpackArrayRef(c.n[2], texts) || !UnpackArrayRef(c.n[3], kinds) || !UnpackArrayRef(c.n[4], flag)) return -1;
  const int64_t count = TokenizeText(c.ta, texts, kinds, flag);
  if (count < 0) return -1;
  return c.StoreNumber(count);
}

int32_t SysMeasureStrings(SystemCall& c) {
  ArrayRef source, target;
  // n[2] is the source array and n[3] the array that receives the lengths.
  if (!UnpackArrayRef(c.n[2], source) || !UnpackArrayRef(c.n[3], target)) return -1;
  const int64_t count = MeasureStringArray(source, target);
  if (count < 0) return -1;
  return c.StoreNumber(count);
}
