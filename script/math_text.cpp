/*
 * Evaluates a text by recursive descent: Sum handles + and -, Term handles * / %, and Factor takes
 * a number or a parenthesised Sum. The text is copied, cut to kMathTextMax bytes, and Next keeps
 * one token of lookahead in token_, either a digit run or a single other character. A token that
 * fits no rule ends parsing quietly, because each level returns what it has once the current token
 * is not its operator.
 */
#include "script/math_text.h"

#include <cstring>

#include "base/checked_int.h"

namespace {

class MathTextParser {
 public:
  explicit MathTextParser(const char* text) {
    size_t n = std::strlen(text);
    // The text is cut so that the copy and its terminator fit in text_.
    if (n > kMathTextMax) n = kMathTextMax;
    std::memcpy(text_, text, n);
    text_[n] = 0;
    Next();
  }

  // sum: [+|-] term { (+|-) term }; the sign applies to the first term only.
  int64_t Sum() {
    bool negate = false;
    // Only a leading sign is handled: "-2*3" negates the whole term 6 and gives -6.
    if (Is('+') || Is('-')) {
      negate = Is('-');
      Next();
    }
    int64_t value = Term();
    if (negate) value = WrapNeg(value);
    while (Is('+') || Is('-')) {
      const bool add = Is('+');
      // An operator at the end of the text leaves the value as it is, so "5+" gives 5.
      if (!Next()) return value;
      const int64_t right = Term();
      value = add ? WrapAdd(value, right) : WrapSub(value, right);
    }
    return value;
  }

 private:
  int64_t Term() {
    int64_t value = Factor();
    while (Is('*') || Is('/') || Is('%')) {
      const char op = token_[0];
      if (!Next()) return value;
      const int64_t right = Factor();
      // A zero divisor skips the operation: "7/0" gives 7, and "8/0*2" gives 16.
      if (op == '*')
        value = WrapMul(value, right);
      else if (right != 0)
        value = op == '/' ? WrapDiv(value, right) : WrapRem(value, right);
    }
    return value;
  }

  int64_t Factor() {
    if (token_[0] >= '0' && token_[0] <= '9') {
      uint64_t v = 0;
      // Digits accumulate unsigned, so a long run wraps modulo 2^64 instead of overflowing a
      // signed value.
      for (const char* p = token_; *p; ++p) v = v * 10 + static_cast<uint64_t>(*p - '0');
      Next();
      return static_cast<int64_t>(v);
    }
    if (Is('(')) {
      Next();
      const int64_t value = Sum();
      // A missing ')' is accepted, so "(1+2" gives 3.
      if (Is(')')) Next();
      return value;
    }
    return 0;  // not consumed: it ends every enclosing term and sum
  }

  // Only a one-character token can match, so a digit run never equals an operator.
  bool Is(char c) const { return token_[0] == c && token_[1] == 0; }

  // Reads the next token; false (and an empty token) at a line feed or at the end.
  bool Next() {
    token_[0] = 0;
    while (text_[pos_] == ' ' || text_[pos_] == '\t') ++pos_;
    const char c = text_[pos_];
    if (c == 0 || c == '\n') return false;
    size_t n = 0;
    if (c >= '0' && c <= '9') {
      while (text_[pos_] >= '0' && text_[pos_] <= '9') {
        // Digits past kMathTokenMax are skipped rather than kept, so the value uses only the first
        // 127 digits of a run.
        if (n < kMathTokenMax) token_[n++] = text_[pos_];
        ++pos_;
      }
    } else {
      token_[n++] = c;
      ++pos_;
    }
    token_[n] = 0;
    return true;
  }

  char text_[kMathTextMax + 1];
  size_t pos_ = 0;
  char token_[kMathTokenMax + 1];
};

}  // namespace

int64_t EvalMathText(const char* text) {
  MathTextParser parser(text);
  return parser.Sum();
}
