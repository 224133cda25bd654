/*
 * Turns one infix expression into postfix tokens by recursive descent. Each binary level parses
 * its left operand, then for each operator parses the right operand and only then emits the
 * operator, so "1+2*3" comes out as 1 2 3 * +. Every token is a code byte, a u16 payload length
 * written low byte first, and the payload; the Append*Token helpers write them. The Parser appends
 * straight into the caller's vector and fills ExprInfo as it goes, and CompileExpression cuts the
 * vector back when the parse fails.
 */
#include "tools/qvmake/expr_compiler.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/compiled_format.h"
#include "tools/qvmake/command_list.h"

// The header's length is the payload size unless a non-negative claimedLength is given, which lets
// a test write a length that disagrees with the payload; either is cut to 16 bits.
void AppendRawToken(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& payload, int claimedLength) {
  uint16_t len = static_cast<uint16_t>(claimedLength >= 0 ? claimedLength : static_cast<int>(payload.size()));
  out.push_back(code);
  out.push_back(static_cast<uint8_t>(len));
  out.push_back(static_cast<uint8_t>(len >> 8));
  out.insert(out.end(), payload.begin(), payload.end());
}

// Picks the narrowest integer token whose signed range holds v and writes that many low bytes of
// its two's-complement form, low byte first: 200 needs kTokInt16 with payload C8 00, and -1 fits
// kTokInt8 as FF.
void AppendIntToken(std::vector<uint8_t>& out, int64_t v) {
  std::vector<uint8_t> p;
  uint8_t code;
  int bytes;
  if (v >= -128 && v <= 127) {
    code = qbn::kTokInt8, bytes = 1;
  } else if (v >= -32768 && v <= 32767) {
    code = qbn::kTokInt16, bytes = 2;
  } else if (v >= INT32_MIN && v <= INT32_MAX) {
    code = qbn::kTokInt32, bytes = 4;
  } else {
    code = qbn::kTokInt64, bytes = 8;
  }
  uint64_t u = static_cast<uint64_t>(v);
  for (int i = 0; i < bytes; ++i) p.push_back(static_cast<uint8_t>(u >> (8 * i)));
  AppendRawToken(out, code, p);
}

// The double's bit pattern is copied whole and written low byte first as an 8-byte payload.
void AppendFloatToken(std::vector<uint8_t>& out, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  std::vector<uint8_t> p;
  for (int i = 0; i < 8; ++i) p.push_back(static_cast<uint8_t>(u >> (8 * i)));
  AppendRawToken(out, qbn::kTokFloat, p);
}

// The delimiter is stored before and after the text, so "ab" becomes a 4-byte payload; the text
// between is copied as written, escapes unread.
void AppendTextToken(std::vector<uint8_t>& out, std::string_view text, char delimiter) {
  std::vector<uint8_t> p;
  p.push_back(static_cast<uint8_t>(delimiter));
  p.insert(p.end(), text.begin(), text.end());
  p.push_back(static_cast<uint8_t>(delimiter));
  AppendRawToken(out, qbn::kTokText, p);
}

// Payload: the prefix byte (0, '#' or '`' from Primary), then the 32-bit id low byte first, five
// bytes in all.
void AppendVarToken(std::vector<uint8_t>& out, uint8_t code, uint32_t id, uint8_t prefix) {
  std::vector<uint8_t> p{prefix};
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<uint8_t>(id >> (8 * i)));
  AppendRawToken(out, code, p);
}

void AppendOpToken(std::vector<uint8_t>& out, uint8_t code) { AppendRawToken(out, code, {}); }

// The text flag moves the base from kExprInt to kExprTextInt and the float flag adds one, so text
// with float arithmetic gives kExprTextInt + 1.
uint8_t ExprTypeFor(const ExprInfo& info) {
  return static_cast<uint8_t>((info.usesText ? qbn::kExprTextInt : qbn::kExprInt) + (info.usesFloat ? 1 : 0));
}

namespace {

class Parser {
 public:
  Parser(std::string_view text, const ExprLookup& lookup, std::vector<uint8_t>& out, ExprInfo& info)
      : s_(text), lookup_(lookup), out_(out), info_(info) {}

  // The whole text must be one expression: once Or() returns, any character left other than a
  // space or tab fails, so "a b" is refused at the 'b'.
  bool Run(std::string& error) {
    SkipSpace();
    if (pos_ >= s_.size()) return Fail("empty expression", error);
    size_t start = out_.size();
    size_t tokensBefore = tokenCount_;
    if (!Or()) {
      error = error_;
      return false;
    }
    SkipSpace();
    if (pos_ < s_.size()) return Fail("unexpected '" + std::string(s_.substr(pos_, 1)) + "'", error);
    (void)start;
    // True only when the last operand was a variable and nothing followed it: "a(1)" qualifies,
    // while "a+b", "-a" and "(a)" do not, because Emit and the closing parenthesis clear
    // lastWasReference_.
    info_.isReference = lastWasReference_ && tokenCount_ == referenceTokenEnd_ && referenceTokenStart_ == tokensBefore;
    return true;
  }

 private:
  bool Fail(const std::string& message, std::string& error) {
    error = message;
    return false;
  }
  // Only the first message is kept, with a 1-based column: a fault at pos_ 0 reads "column 1".
  bool Err(const std::string& message) {
    if (error_.empty()) error_ = message + " at column " + std::to_string(pos_ + 1);
    return false;
  }
  void SkipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  // Spaces and tabs before an operator are skipped here, so they may stand anywhere between
  // operands; near the end substr yields a shorter view, which does not match.
  bool Peek(std::string_view op) {
    SkipSpace();
    return s_.substr(pos_, op.size()) == op;
  }
  bool Take(std::string_view op) {
    if (!Peek(op)) return false;
    pos_ += op.size();
    return true;
  }
  // Every operator token counts toward tokenCount_ and clears lastWasReference_, so an operator
  // after a variable keeps the expression from being a reference.
  void Emit(uint8_t code) {
    AppendOpToken(out_, code);
    ++tokenCount_;
    lastWasReference_ = false;
  }

  // Binary levels, lowest first.
  bool Or() {
    if (!And()) return false;
    // Left-associative: a||b||c emits a b || c ||.
    while (Take("||")) {
      if (!And()) return false;
      Emit(qbn::kTokOr);
    }
    return true;
  }
  bool And() {
    if (!BitOr()) return false;
    while (Take("&&")) {
      if (!BitOr()) return false;
      Emit(qbn::kTokAnd);
    }
    return true;
  }
  bool BitOr() {
    if (!BitXor()) return false;
    // A '|' that starts "||" belongs to the Or level; taking it here would leave "|b" and fail on
    // the second '|'. BitAnd treats '&' and "&&" the same way.
    while (Peek("|") && !Peek("||")) {
      Take("|");
      if (!BitXor()) return false;
      Emit(qbn::kTokBitOr);
    }
    return true;
  }
  bool BitXor() {
    if (!BitAnd()) return false;
    while (Take("^")) {
      if (!BitAnd()) return false;
      Emit(qbn::kTokBitXor);
    }
    return true;
  }
  bool BitAnd() {
    if (!Equality()) return false;
    while (Peek("&") && !Peek("&&")) {
      Take("&");
      if (!Equality()) return false;
      Emit(qbn::kTokBitAnd);
    }
    return true;
  }
  bool Equality() {
    if (!Relational()) return false;
    for (;;) {
      uint8_t op;
      if (Take("=="))
        op = qbn::kTokEq;
      else if (Take("!="))
        op = qbn::kTokNe;
      else
        return true;
      if (!Relational()) return false;
      Emit(op);
    }
  }
  bool Relational() {
    if (!Additive()) return false;
    for (;;) {
      uint8_t op;
      // The two-character operators are tried first; otherwise '<' would be taken from "<=" and
      // the '=' left as an unexpected character.
      if (Take("<="))
        op = qbn::kTokLe;
      else if (Take(">="))
        op = qbn::kTokGe;
      else if (Take("<"))
        op = qbn::kTokLt;
      else if (Take(">"))
        op = qbn::kTokGt;
      else
        return true;
      if (!Additive()) return false;
      Emit(op);
    }
  }
  bool Additive() {
    if (!Term()) return false;
    for (;;) {
      uint8_t op;
      if (Take("+"))
        op = qbn::kTokAdd;
      else if (Peek("-"))
        op = (Take("-"), qbn::kTokSub);
      else
        return true;
      if (!Term()) return false;
      Emit(op);
    }
  }
  bool Term() {
    if (!Unary()) return false;
    for (;;) {
      uint8_t op;
      if (Take("*"))
        op = qbn::kTokMul;
      else if (Take("/"))
        op = qbn::kTokDiv;
      else if (Take("%"))
        op = qbn::kTokRem;
      else
        return true;
      if (!Unary()) return false;
      Emit(op);
    }
  }
  bool Unary() {
    SkipSpace();
    // A minus right before digits becomes part of the literal, so -5 is one int8 token rather than
    // 5 then kTokNeg, and -9223372036854775808 can be written; any other operand is parsed
    // recursively (so "--a" is two negations) and kTokNeg follows it.
    if (Take("-")) {
      SkipSpace();
      // A literal number takes its sign directly.
      if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) return Number(true);
      if (!Unary()) return false;
      Emit(qbn::kTokNeg);
      return true;
    }
    return Primary();
  }

  bool Number(bool negative) {
    size_t start = pos_;
    bool isFloat = false;
    // Up to 16 hex digits, all 64 bits; the value is read as signed, so 0xFFFFFFFFFFFFFFFF is -1,
    // and a leading minus negates in unsigned arithmetic: -0x10 gives -16.
    if (s_.substr(pos_, 2) == "0x" || s_.substr(pos_, 2) == "0X") {
      pos_ += 2;
      uint64_t v = 0;
      size_t digits = 0;
      while (pos_ < s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_]))) {
        char c = s_[pos_++];
        v = v * 16 +
            static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        ++digits;
      }
      if (digits == 0 || digits > 16) return Err("bad hexadecimal number");
      int64_t sv = static_cast<int64_t>(v);
      AppendIntToken(out_, negative ? static_cast<int64_t>(0 - v) : sv);
      ++tokenCount_;
      lastWasReference_ = false;
      return true;
    }
    while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    // A '.' after the digits makes a float even with no digits after it, so "1." reads as 1.0.
    if (pos_ < s_.size() && s_[pos_] == '.') {
      isFloat = true;
      ++pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    // An 'e' is an exponent only when digits follow, after an optional sign; otherwise pos_ goes
    // back, so "2e" parses 2 and Run then stops at the 'e'.
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      size_t save = pos_++;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
        isFloat = true;
        while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      } else {
        pos_ = save;
      }
    }
    std::string lit(s_.substr(start, pos_ - start));
    if (isFloat) {
      double d = std::strtod(lit.c_str(), nullptr);
      AppendFloatToken(out_, negative ? -d : d);
      info_.usesFloat = true;
    } else {
      // Magnitudes up to 2^63 (so that -9223372036854775808 is a literal).
      unsigned long long v = std::strtoull(lit.c_str(), nullptr, 10);
      // A literal longer than 19 digits is refused by its length alone; 2^63 is accepted only
      // after a minus, so 9223372036854775808 alone fails while its negation is the smallest
      // int64.
      if (lit.size() > 19 || v > 9223372036854775808ull || (!negative && v == 9223372036854775808ull))
        return Err("number too large");
      // Negation is done in unsigned arithmetic, so a magnitude of 2^63 wraps to exactly
      // INT64_MIN.
      AppendIntToken(out_, negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v));
    }
    ++tokenCount_;
    lastWasReference_ = false;
    return true;
  }

  // Entered with pos_ on the opening quote, which also closes the text; the other kind of quote
  // may appear inside.
  bool Text() {
    char quote = s_[pos_++];
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != quote) {
      // A Shift-JIS lead byte takes its trail byte with it, even when that byte equals the quote.
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      // The two-byte step is taken only when a trail byte exists, so a lead byte as the last
      // character steps once and the loop ends without a closing quote.
      pos_ += ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && pos_ + 1 < s_.size() ? 2 : 1;
    }
    if (pos_ >= s_.size()) return Err("text without its closing quote");
    std::string_view text = s_.substr(start, pos_ - start);
    ++pos_;
    AppendTextToken(out_, text, quote);
    ++tokenCount_;
    lastWasReference_ = false;
    info_.usesText = true;
    return true;
  }

  // Letters, digits, '_' and '.' make a name, so "a.b" is one identifier; bytes from 0x80 are
  // taken too, with Shift-JIS pairs kept whole. An empty result is left to the caller to refuse.
  std::string Identifier() {
    size_t start = pos_;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (std::isalnum(c) || c == '_' || c == '.') {
        ++pos_;
      } else if (c >= 0x80) {
        pos_ += ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && pos_ + 1 < s_.size() ? 2 : 1;
      } else {
        break;
      }
    }
    return std::string(s_.substr(start, pos_ - start));
  }

  // After '$', digits name the variable directly and must be below kFirstOrdinaryVariable; its
  // type comes from ReferenceSystemVariables when listed there and is integer otherwise. A name
  // must equal a listed entry whose name is not empty.
  bool SystemVariable(ExprVariable& v) {
    SkipSpace();
    if (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) {
      size_t start = pos_;
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      v.id = static_cast<uint32_t>(std::strtoul(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr, 10));
      if (v.id >= qbn::kFirstOrdinaryVariable) return Err("a system variable is below 1000");
      v.type = qbn::kTypeInt;
      for (const SystemVariableSpec& s : ReferenceSystemVariables())
        if (s.id == v.id) v.type = s.type;
      return true;
    }
    std::string name = Identifier();
    for (const SystemVariableSpec& s : ReferenceSystemVariables()) {
      if (name == s.name && *s.name) {
        v.id = s.id;
        v.type = s.type;
        return true;
      }
    }
    return Err("unknown system variable $" + name);
  }

  bool Primary() {
    SkipSpace();
    if (pos_ >= s_.size()) return Err("missing operand");
    char c = s_[pos_];
    if (c == '(') {
      ++pos_;
      if (!Or()) return false;
      if (!Take(")")) return Err("missing ')'");
      // A parenthesized variable does not count as a reference, so "(a)" alone leaves isReference
      // false.
      lastWasReference_ = false;
      return true;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) return Number(false);
    if (c == '"' || c == '\'') return Text();
    // '#' and '`' are passed on as the token's prefix byte, while '@' selects a bare-variable
    // token with prefix 0; spaces may follow either.
    uint8_t prefix = 0;
    bool bare = false;
    if (c == '#' || c == '`') {
      prefix = static_cast<uint8_t>(c);
      ++pos_;
    } else if (c == '@') {
      bare = true;
      ++pos_;
    }
    ExprVariable v;
    SkipSpace();
    if (pos_ < s_.size() && s_[pos_] == '$') {
      ++pos_;
      if (!SystemVariable(v)) return false;
    } else {
      std::string name = Identifier();
      if (name.empty()) return Err("unexpected '" + std::string(s_.substr(pos_, 1)) + "'");
      // str and num are conversions only without a prefix or '@' and when '(' follows; otherwise
      // they are looked up as variables. The operand's tokens come first and the conversion token
      // after them.
      if (!prefix && !bare && (name == "str" || name == "num") && Peek("(")) {
        Take("(");
        if (!Or()) return false;
        if (!Take(")")) return Err("missing ')'");
        Emit(name == "str" ? qbn::kTokToText : qbn::kTokToNumber);
        if (name == "str") info_.usesText = true;
        return true;
      }
      // An empty lookup makes every name unknown.
      if (!lookup_ || !lookup_(name, v)) return Err("unknown variable " + name);
    }
    info_.usesVariable = true;
    // A prefixed variable's own type sets neither flag, since '#' and '`' do not read its value.
    if (!prefix) {
      if (v.type == qbn::kTypeFloat) info_.usesFloat = true;
      if (v.type == qbn::kTypeString) info_.usesText = true;
    }
    size_t firstToken = tokenCount_;
    if (bare) {
      AppendVarToken(out_, qbn::kTokBareVar, v.id, prefix);
      ++tokenCount_;
      info_.isBare = true;
      info_.reference = v;
      info_.referenceIndexCount = 0;
    } else if (Peek("(")) {
      Take("(");
      AppendVarToken(out_, qbn::kTokIndex, v.id, prefix);
      ++tokenCount_;
      size_t count = 0;
      // Indices are integers whatever the surrounding arithmetic; remember the outer flags.
      bool floatBefore = info_.usesFloat, textBefore = info_.usesText;
      do {
        if (!Or()) return false;
        ++count;
      } while (Take(","));
      if (!Take(")")) return Err("missing ')'");
      // For an integer a, "x + a(f)" with a float f ends with usesFloat false unless x set it.
      info_.usesFloat = floatBefore;
      info_.usesText = textBefore;
      if (!prefix) {
        if (v.type == qbn::kTypeFloat) info_.usesFloat = true;
        if (v.type == qbn::kTypeString) info_.usesText = true;
      }
      // The index tokens run kTokIndex, each index expression in postfix, then kTokClose.
      AppendOpToken(out_, qbn::kTokClose);
      ++tokenCount_;
      info_.isBare = false;
      // Set after the indices are parsed, since a variable inside them sets these fields first.
      info_.reference = v;
      info_.referenceIndexCount = count;
    } else {
      AppendVarToken(out_, qbn::kTokVar, v.id, prefix);
      ++tokenCount_;
      info_.isBare = false;
      info_.reference = v;
      info_.referenceIndexCount = 0;
    }
    lastWasReference_ = true;
    // The token span of this variable, which Run compares with the whole expression.
    referenceTokenStart_ = firstToken;
    referenceTokenEnd_ = tokenCount_;
    return true;
  }

  std::string_view s_;
  const ExprLookup& lookup_;
  std::vector<uint8_t>& out_;
  ExprInfo& info_;
  // Byte offset into s_; tokenCount_ counts the tokens this Parser has appended.
  size_t pos_ = 0;
  size_t tokenCount_ = 0;
  bool lastWasReference_ = false;
  size_t referenceTokenStart_ = 0, referenceTokenEnd_ = 0;
  std::string error_;
};

}  // namespace

bool CompileExpression(std::string_view text, const ExprLookup& lookup, std::vector<uint8_t>& out, std::string& error,
                       ExprInfo* info) {
  ExprInfo local;
  ExprInfo& i = info ? *info : local;
  // The info is reset on every call, with a local one used when info is null; after a failure it
  // may still hold flags from the partial parse.
  i = ExprInfo{};
  size_t before = out.size();
  Parser p(text, lookup, out, i);
  if (!p.Run(error)) {
    // Only the tokens of this call are removed; earlier contents of out stay.
    out.resize(before);
    return false;
  }
  return true;
}
