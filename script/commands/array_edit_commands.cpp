// The array and text edit command (slot 102): number and text conversion, cutting and deleting runs of characters,
// case and width conversion of Shift-JIS texts, and resizing, inserting into, deleting from and re-initialising
// arrays.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/checked_int.h"
#include "base/sjis.h"
#include "base/sjis_width.h"
#include "core/errors.h"
#include "objects/value_mode.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/script_errors.h"
#include "script/variables.h"

namespace {

// Every argument below is looked up in the command list under this slot.
constexpr uint8_t kSlotArrayEdit = 102;

constexpr uint32_t kErrConvertTypes = 108200;
// Take and delete each have their own codes for a start past the text and an end past the text.
constexpr uint32_t kErrTakeStart = 120010;
constexpr uint32_t kErrTakeEnd = 120020;
constexpr uint32_t kErrDeleteStart = 120110;
constexpr uint32_t kErrDeleteEnd = 120120;

// The longest result the width conversions build; longer output is cut after the last whole
// character that fits.
constexpr size_t kWidthResultMax = 4095;

constexpr cmd::NumberArg kSrc = cmd::Number(kSlotArrayEdit, "src");
constexpr cmd::NumberArg kDst = cmd::Number(kSlotArrayEdit, "dst");
constexpr cmd::NumberArg kDelete = cmd::Number(kSlotArrayEdit, "delete");
constexpr cmd::NumberArg kTake = cmd::Number(kSlotArrayEdit, "take");
constexpr cmd::NumberArg kStart = cmd::Number(kSlotArrayEdit, "start");
constexpr cmd::NumberArg kCount = cmd::Number(kSlotArrayEdit, "count");
constexpr cmd::NumberArg kConvert = cmd::Number(kSlotArrayEdit, "convert");
constexpr cmd::NumberArg kUpper = cmd::Number(kSlotArrayEdit, "upper");
constexpr cmd::NumberArg kUpperAll = cmd::Number(kSlotArrayEdit, "upperall");
constexpr cmd::NumberArg kLower = cmd::Number(kSlotArrayEdit, "lower");
constexpr cmd::NumberArg kLowerAll = cmd::Number(kSlotArrayEdit, "lowerall");
constexpr cmd::NumberArg kFull = cmd::Number(kSlotArrayEdit, "full");
constexpr cmd::NumberArg kHalf = cmd::Number(kSlotArrayEdit, "half");
constexpr cmd::NumberArg kSize = cmd::Number(kSlotArrayEdit, "size");
constexpr cmd::NumberArg kInsert = cmd::Number(kSlotArrayEdit, "insert");
constexpr cmd::NumberArg kRemove = cmd::Number(kSlotArrayEdit, "remove");
constexpr cmd::NumberArg kReset = cmd::Number(kSlotArrayEdit, "reset");
// Rows are the variable types int, float and str, and columns are kinds 1 to 4; each given name
// sets one bit of its type's mask.
constexpr cmd::NumberArg kResetMasks[3][4] = {
    {cmd::Number(kSlotArrayEdit, "int1"), cmd::Number(kSlotArrayEdit, "int2"), cmd::Number(kSlotArrayEdit, "int3"),
     cmd::Number(kSlotArrayEdit, "int4")},
    {cmd::Number(kSlotArrayEdit, "float1"), cmd::Number(kSlotArrayEdit, "float2"),
     cmd::Number(kSlotArrayEdit, "float3"), cmd::Number(kSlotArrayEdit, "float4")},
    {cmd::Number(kSlotArrayEdit, "str1"), cmd::Number(kSlotArrayEdit, "str2"), cmd::Number(kSlotArrayEdit, "str3"),
     cmd::Number(kSlotArrayEdit, "str4")},
};

// Message-box texts for the dimension and size checks of Resize, Insert and Remove.
const char kNotOneDimResize[] = "配列サイズを変更しようとしましたが、この変数は１次元配列ではありません。";
const char kBadNewSize[] = "変更後の配列サイズが不正です。";
const char kNotOneDimInsert[] = "配列挿入処理をしようとしましたが、この変数は１次元配列ではありません。";
const char kNotOneDimDelete[] = "配列削除処理をしようとしましたが、この変数は１次元配列ではありません。";

// A variable element that an argument's evaluation referenced last.
struct Element {
  // Id 0 with index 0 is what an absent argument yields.
  uint32_t id = 0;
  int64_t k = 0;
};

// Gives the variable and element index recorded for the argument's position during the fetch; an
// absent argument gives {0, 0}.
Element ElementOf(const CommandArgs& args, cmd::NumberArg a) {
  if (!args.Given(a)) return {};
  const ArgPosition& p = args.at[args.given[a.id]];
  return {p.variable, p.elementIndex};
}

// An id with no variable reads as type 0.
uint8_t TypeOf(uint32_t id) {
  const ScriptVariable* v = Variable(id);
  return v ? v->mType : 0;
}

// A fatal report, then -1, which ends the task's turn.
int32_t Fatal(uint32_t code) {
  ReportScriptError(code, true);
  return -1;
}

// AfterStore turns the store's result into the handler's return value.
int32_t Store(const Element& e, std::string_view text) {
  return AfterStore(StoreVariableString(e.id, e.k, text.data(), static_cast<uint32_t>(text.size())));
}

// A null text reads as empty.
std::string TextOf(const Element& e) {
  const char* t = GetVariableText(e.id, e.k);
  return t ? t : "";
}

// Digits wrap modulo 2^64, as in the text calculator.
int64_t ParseDecimal(const std::string& t) {
  // Reading stops at the first non-digit: "12a" gives 12 and "-" gives 0. Example: "-42" reads 42,
  // then WrapNeg negates it to -42.
  size_t i = 0;
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) i = 1;
  uint64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(t[i] - '0');
  return negative ? WrapNeg(static_cast<int64_t>(v)) : static_cast<int64_t>(v);
}

// Converts a number to text or text to a number, with the direction set by the two variables'
// types.
int32_t ConvertNumberText(const Element& a, const Element& b) {
  const uint8_t ta = TypeOf(a.id), tb = TypeOf(b.id);
  // Two numeric types, or two of the same type, cannot be converted into each other.
  if ((ta < qbn::kTypeString && tb < qbn::kTypeString) || ta == tb) return Fatal(kErrConvertTypes);
  if (ta == qbn::kTypeInt) {
    char buf[24];
    // 24 bytes hold the 20 characters of INT64_MIN plus the NUL.
    const int n = std::snprintf(buf, sizeof buf, "%" PRId64, ReadElementAsInt(a.id, a.k));
    return Store(b, std::string_view(buf, static_cast<size_t>(n)));
  }
  if (ta == qbn::kTypeFloat) {
    // The whole "%f" text, however long (about 310 characters at the largest doubles).
    const double d = ReadElementAsFloat(a.id, a.k);
    // A first call with no buffer only measures the length.
    const int n = std::snprintf(nullptr, 0, "%f", d);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(buf.data(), buf.size(), "%f", d);
    // Drops the NUL that snprintf needed room for.
    buf.resize(static_cast<size_t>(n));
    return Store(b, buf);
  }
  // A source of any other type stores nothing and returns 0.
  if (ta != qbn::kTypeString) return 0;
  const std::string t = TextOf(a);
  // Only a lowercase "0x" prefix is read as hexadecimal.
  if (t.size() >= 2 && t[0] == '0' && t[1] == 'x') {
    uint64_t v = 0;
    size_t digits = 0;
    // Counts hex digits up to the first other character. Example: "0x1F" gives 31, and "0x" has 0
    // digits and returns -1 with no report.
    for (size_t i = 2; i < t.size(); ++i, ++digits) {
      const char c = t[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) break;
      v = v << 4 | static_cast<uint64_t>(d);
    }
    // More than 16 digits would not fit in 64 bits.
    if (digits == 0 || digits > 16) return -1;
    return AfterStore(StoreVariableNumber(b.id, b.k, static_cast<int64_t>(v)));
  }
  bool dot = false;
  // Any character other than digits, '-' and '.' is fatal. A '.' anywhere makes the value a float
  // read by strtod, otherwise ParseDecimal is used. Example: "3.5" stores 3.5 as a float, and "35"
  // stores 35.
  for (char c : t) {
    if (c == '.') dot = true;
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return Fatal(kErrNotANumber);
  }
  if (dot) return AfterStore(StoreVariableFloat(b.id, b.k, std::strtod(t.c_str(), nullptr)));
  return AfterStore(StoreVariableNumber(b.id, b.k, ParseDecimal(t)));
}

// Ids 3 (take) and 2 (delete): the characters from `start` (from 1), `count` of them.
int32_t CutCharacters(const CommandArgs& args, const Element& a, const Element& b, bool take) {
  // The destination's type is checked only when a destination is given.
  if (TypeOf(a.id) != qbn::kTypeString || (args.Given(kDst) && TypeOf(b.id) != qbn::kTypeString))
    return Fatal(kErrNotAString);
  const std::string t = TextOf(a);
  // An absent start or count reads as 0; start 0 and start 1 both begin at the first character.
  const int64_t s = args.Given(kStart) ? args.Int(kStart) : 0;
  const int64_t n = args.Given(kCount) ? args.Int(kCount) : 0;
  size_t p = 0;
  // Steps over start - 1 characters, a double-byte one counting as one, and landing at or past the
  // end is fatal. Example: with "abc", start 3 reaches p = 2; start 4 reaches p = 3, which is
  // fatal.
  for (int64_t c = 1; c < s; ++c) {
    p += SjisCharWidth(t, p);
    if (p >= t.size()) return Fatal(take ? kErrTakeStart : kErrDeleteStart);
  }
  size_t q = p;
  // The end check runs before each step, so count 0 selects nothing and a run ending exactly at
  // the text's end is allowed. Example: "abc" with start 2 and count 2 gives p = 1 and q = 3, so
  // take yields "bc" and delete yields "a".
  for (int64_t c = 0; c < n; ++c) {
    if (q >= t.size()) return Fatal(take ? kErrTakeEnd : kErrDeleteEnd);
    q += SjisCharWidth(t, q);
  }
  const std::string result = take ? t.substr(p, q - p) : t.substr(0, p) + t.substr(q);
  // Without dst, the result replaces the source text.
  return Store(args.Given(kDst) ? b : a, result);
}

// The code of the double-byte character at i (t[i] a lead byte with its trail).
uint16_t Code(const std::string& t, size_t i) {
  // The lead byte is high and the trail byte low; i + 1 is read without a bound check, so callers
  // use this only where SjisCharWidth gave 2.
  return static_cast<uint16_t>(static_cast<uint8_t>(t[i]) << 8 | static_cast<uint8_t>(t[i + 1]));
}

// Appends bytes unless the result would pass the work buffer's size; false once it is full.
bool Put(std::string& out, const char* bytes, size_t n) {
  if (out.size() + n > kWidthResultMax) return false;
  out.append(bytes, n);
  return true;
}
bool PutCode(std::string& out, uint16_t code) {
  const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return Put(out, bytes, 2);
}

// A single-byte character with a full-width form becomes that two-byte code, where 0 from
// HalfToFullWidthChar means there is none; every other character is copied as it is.
std::string HalfToFull(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    const size_t w = SjisCharWidth(t, i);
    const uint16_t full = w == 1 ? HalfToFullWidthChar(static_cast<uint8_t>(t[i])) : 0;
    if (!(full ? PutCode(out, full) : Put(out, t.data() + i, w))) break;
    i += w;
  }
  return out;
}

// A double-byte character with a half-width form becomes that one byte, and the rest are copied;
// as with HalfToFull, output stops once it would pass the limit.
std::string FullToHalf(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size();) {
    const size_t w = SjisCharWidth(t, i);
    const uint8_t half = w == 2 ? FullToHalfWidthChar(Code(t, i)) : 0;
    const char h = static_cast<char>(half);
    if (!(half ? Put(out, &h, 1) : Put(out, t.data() + i, w))) break;
    i += w;
  }
  return out;
}

// Case of ASCII letters, and with `all` of the double-byte letters too.
std::string ChangeCase(std::string t, bool upper, bool all) {
  // t is taken by value, so the source is unchanged until Store writes the result. Single bytes
  // change only for ASCII letters, where adding or subtracting 32 moves between 'a' and 'A'.
  for (size_t i = 0; i < t.size();) {
    const size_t w = SjisCharWidth(t, i);
    if (w == 2) {
      if (all) {
        const uint16_t c = upper ? UpperCaseDoubleByte(Code(t, i)) : LowerCaseDoubleByte(Code(t, i));
        t[i] = static_cast<char>(c >> 8);
        t[i + 1] = static_cast<char>(c & 0xFF);
      }
    } else if (upper && t[i] >= 'a' && t[i] <= 'z') {
      t[i] = static_cast<char>(t[i] - 32);
    } else if (!upper && t[i] >= 'A' && t[i] <= 'Z') {
      t[i] = static_cast<char>(t[i] + 32);
    }
    i += w;
  }
  return t;
}

// An unknown id counts as not one-dimensional, so callers that pass this check can dereference
// Variable(id) directly.
bool OneDimensional(uint32_t id) {
  const ScriptVariable* v = Variable(id);
  return v && v->mDimCount == 1;
}

// Id 13. A refused size ends the command (-1); a fatal report does not (the later steps still run).
int32_t Resize(const CommandArgs& args, uint32_t id) {
  if (!OneDimensional(id)) {
    ShowMessageBox("", kNotOneDimResize);
    return -1;
  }
  ScriptVariable& v = *Variable(id);
  // The first dimension is the array's current length.
  const int64_t current = v.mDims[0];
  const int64_t value = args.Int(kSize);
  int64_t size = current;
  bool overflow = false;
  // Add, subtract and multiply are checked for overflow, while other modes go through
  // ApplyValueMode unchecked. Negating INT64_MIN would overflow, so subtracting it counts as
  // overflow. Example: length 10 with subtract 3 gives 7.
  switch (args.Mode(kSize)) {
    case kValueAdd: overflow = !CheckedAdd(current, value, size); break;
    case kValueSubtract: overflow = value == INT64_MIN || !CheckedAdd(current, -value, size); break;
    case kValueMultiply: overflow = !CheckedMul(current, value, size); break;
    default: size = ApplyValueMode(args.Mode(kSize), current, value); break;
  }
  if (overflow) {
    ReportScriptErrorF(kErrTooManyElements, true, static_cast<int32_t>(kMaxElements));
    return 0;
  }
  // A size of zero or less is refused with a message box and ends the command.
  if (size < 1) {
    ShowMessageBox("", kBadNewSize);
    return -1;
  }
  // An unchanged size, or a variable of type 0, leaves the array alone.
  if (size == current || v.mType == 0) return 0;
  // The dimension and element count are updated only when the element storage was resized.
  if (ResizeVariableElements(id, size) == 0) {
    v.mDims[0] = static_cast<int32_t>(size);
    ComputeArrayElementCount(id);
  }
  return 0;
}

int32_t Insert(const CommandArgs& args, uint32_t id) {
  if (!OneDimensional(id)) {
    ShowMessageBox("", kNotOneDimInsert);
    return -1;
  }
  const ScriptVariable& v = *Variable(id);
  // An empty array is left unchanged.
  if (v.mCount <= 0) return 0;
  // A negative position is the first element; one at or past the last clears the last.
  int64_t k = args.Int(kInsert);
  if (k < 0) k = 0;
  if (k > v.mCount - 1) k = v.mCount - 1;
  InsertVariableElement(id, k);
  return 0;
}

int32_t Remove(const CommandArgs& args, uint32_t id) {
  if (!OneDimensional(id)) {
    ShowMessageBox("", kNotOneDimDelete);
    return -1;
  }
  const ScriptVariable& v = *Variable(id);
  // The value is cut to 32 bits before clamping, and a position at or past the count deletes
  // nothing.
  int64_t k = static_cast<int32_t>(args.Int(kRemove));
  if (k < 0) k = 0;
  if (k < v.mCount) DeleteVariableElement(id, k);
  return 0;
}

int32_t CmdArrayEdit() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotArrayEdit, args) != 0) return -1;
  const Element a = ElementOf(args, kSrc);
  // Without a destination the text operations work on the source element in place.
  const Element b = args.Given(kDst) ? ElementOf(args, kDst) : a;

  // The first of convert, take and delete that is given decides, and the command ends there.
  // Convert reads dst even when it is absent, which gives element {0, 0}.
  if (args.Given(kConvert)) return ConvertNumberText(a, ElementOf(args, kDst));
  if (args.Given(kTake)) return CutCharacters(args, a, b, true);
  if (args.Given(kDelete)) return CutCharacters(args, a, b, false);

  struct TextOp {
    cmd::NumberArg arg;
    std::string (*convert)(const std::string&);
  };
  // Unlike the three above, every given text operation runs, in this order, each reading a and
  // writing b. With b equal to a, each works on the previous result; otherwise the last given one
  // decides b's text.
  static constexpr TextOp kTextOps[] = {
      {kFull, HalfToFull},
      {kHalf, FullToHalf},
      {kUpper, [](const std::string& t) { return ChangeCase(t, true, false); }},
      {kUpperAll, [](const std::string& t) { return ChangeCase(t, true, true); }},
      {kLower, [](const std::string& t) { return ChangeCase(t, false, false); }},
      {kLowerAll, [](const std::string& t) { return ChangeCase(t, false, true); }},
  };
  for (const TextOp& op : kTextOps) {
    if (!args.Given(op.arg)) continue;
    if (TypeOf(a.id) != qbn::kTypeString || TypeOf(b.id) != qbn::kTypeString) return Fatal(kErrNotAString);
    if (Store(b, op.convert(TextOf(a))) != 0) return -1;
  }
  // Resize, insert and remove then act on the source variable in that order, each only when given;
  // a -1 from one skips the rest.
  if (args.Given(kSize) && Resize(args, a.id) != 0) return -1;
  if (args.Given(kInsert) && Insert(args, a.id) != 0) return -1;
  if (args.Given(kRemove) && Remove(args, a.id) != 0) return -1;
  if (args.Given(kReset)) {
    // Example: int1 and int3 given set masks[0] to binary 101, that is 5.
    uint32_t masks[3] = {};
    for (int type = 0; type < 3; ++type)
      for (int kind = 0; kind < 4; ++kind)
        if (args.Given(kResetMasks[type][kind])) masks[type] |= 1u << kind;
    ResetGlobalVariables(masks[0], masks[1], masks[2]);
  }
  return 0;
}

const CommandTableRow kRows[] = {
    {kSlotArrayEdit, CmdArrayEdit, "CmdArrayEdit"},
};

}  // namespace

// ScriptCommandFamilies lists these rows under "array edit".
std::span<const CommandTableRow> ArrayEditCommandRows() { return kRows; }
