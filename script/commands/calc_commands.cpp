// The math command (slot 60): the standard functions, a random integer in a range, the CRC-32 of a text and the
// value of an arithmetic expression written as text.
#include <cmath>
#include <cstring>

#include "base/checked_int.h"
#include "base/engine_random.h"
#include "base/hash.h"
#include "core/runtime_state.h"
#include "script/arguments.h"
#include "script/command_table.h"
#include "script/expression.h"
#include "script/flow_support.h"
#include "script/math_text.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlotCalc = 60;

// These arguments are kept as expressions and evaluated only when Operand is asked for a value.
constexpr cmd::RawArg kVar = cmd::Raw(kSlotCalc, "var");
constexpr cmd::RawArg kX = cmd::Raw(kSlotCalc, "x");
constexpr cmd::RawArg kY = cmd::Raw(kSlotCalc, "y");
constexpr cmd::TextArg kText = cmd::Text(kSlotCalc, "text");

enum class Fn {
  kSin,
  kCos,
  kTan,
  kAsin,
  kAcos,
  kSinh,
  kCosh,
  kTanh,
  kAtan,
  kAtan2,
  kSqrt,
  kAbs,
  kExp,
  kLog,
  kLog10,
  kPow,
  kRandom,
  kCrc,
  kEvalText
};

// The selectors in the order they are tested: the first given decides.
struct Selector {
  cmd::NumberArg arg;
  Fn fn;
};
// Example: with both sin and cos given, sin is computed.
constexpr Selector kSelectors[] = {
    {cmd::Number(kSlotCalc, "sin"), Fn::kSin},           {cmd::Number(kSlotCalc, "cos"), Fn::kCos},
    {cmd::Number(kSlotCalc, "tan"), Fn::kTan},           {cmd::Number(kSlotCalc, "asin"), Fn::kAsin},
    {cmd::Number(kSlotCalc, "acos"), Fn::kAcos},         {cmd::Number(kSlotCalc, "sinh"), Fn::kSinh},
    {cmd::Number(kSlotCalc, "cosh"), Fn::kCosh},         {cmd::Number(kSlotCalc, "tanh"), Fn::kTanh},
    {cmd::Number(kSlotCalc, "atan"), Fn::kAtan},         {cmd::Number(kSlotCalc, "atan2"), Fn::kAtan2},
    {cmd::Number(kSlotCalc, "sqrt"), Fn::kSqrt},         {cmd::Number(kSlotCalc, "abs"), Fn::kAbs},
    {cmd::Number(kSlotCalc, "exp"), Fn::kExp},           {cmd::Number(kSlotCalc, "log"), Fn::kLog},
    {cmd::Number(kSlotCalc, "log10"), Fn::kLog10},       {cmd::Number(kSlotCalc, "pow"), Fn::kPow},
    {cmd::Number(kSlotCalc, "random"), Fn::kRandom},     {cmd::Number(kSlotCalc, "crc"), Fn::kCrc},
    {cmd::Number(kSlotCalc, "evaltext"), Fn::kEvalText},
};

// An operand, evaluated only when the function needs it. An absent operand is 0.
class Operand {
 public:
  Operand(const CommandArgs& args, cmd::RawArg arg) : args_(args), arg_(arg) {}
  // An absent operand keeps a null expression and reads as 0; a failed expression fetch makes Load
  // return false.
  bool Load() {
    if (!args_.Given(arg_)) return true;
    return args_.Expression(arg_, expr_, length_, type_);
  }
  bool IsFloat() const { return type_ == qbn::kExprFloat || type_ == qbn::kExprTextFloat; }
  // The math functions use AsDouble, while abs picks AsFloat or AsInt by the operand's type.
  double AsDouble() const { return expr_ ? EvalAlwaysFloatByType(type_, expr_, length_) : 0.0; }
  double AsFloat() const { return expr_ ? EvalFloatByType(type_, expr_, length_) : 0.0; }
  int64_t AsInt() const { return expr_ ? EvalIntByType(type_, expr_, length_) : 0; }

 private:
  const CommandArgs& args_;
  cmd::RawArg arg_;
  const uint8_t* expr_ = nullptr;
  uint32_t length_ = 0;
  // The integer default makes an absent operand count as an integer for abs.
  uint8_t type_ = qbn::kExprInt;
};

// lo + r mod (hi - lo + 1), the span taken unsigned so that the full range (a span of 2^64, stored as 0) works.
int64_t RandomInRange(int64_t a, int64_t b) {
  // The order of a and b does not matter. Example: (10, 1) gives lo 1, hi 10 and span 10, so the
  // result is 1 + r % 10, somewhere from 1 to 10.
  const int64_t lo = a < b ? a : b, hi = a < b ? b : a;
  // For the full int64 range the unsigned sum wraps to 0, and r is then used whole.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo) + 1;
  const uint64_t r = Xoshiro128PlusPlus(g_RandomState);
  return static_cast<int64_t>(static_cast<uint64_t>(lo) + (span == 0 ? r : r % span));
}

int32_t CmdCalc() {
  CommandArgs args;
  if (FetchCommandArgs(kSlotCalc, args) != 0) return -1;
  const Selector* chosen = nullptr;
  for (const Selector& s : kSelectors)
    if (args.Given(s.arg)) {
      chosen = &s;
      break;
    }
  // With no selector given, nothing is computed or stored.
  if (!chosen) return 0;
  Operand x(args, kX), y(args, kY);
  // Both operands are fetched before either is evaluated, even when the function uses only x.
  if (!x.Load() || !y.Load()) return -1;

  bool isInt = false;
  int64_t i = 0;
  double d = 0.0;
  switch (chosen->fn) {
    case Fn::kSin: d = std::sin(x.AsDouble()); break;
    case Fn::kCos: d = std::cos(x.AsDouble()); break;
    case Fn::kTan: d = std::tan(x.AsDouble()); break;
    case Fn::kAsin: d = std::asin(x.AsDouble()); break;
    case Fn::kAcos: d = std::acos(x.AsDouble()); break;
    case Fn::kSinh: d = std::sinh(x.AsDouble()); break;
    case Fn::kCosh: d = std::cosh(x.AsDouble()); break;
    case Fn::kTanh: d = std::tanh(x.AsDouble()); break;
    case Fn::kAtan: d = std::atan(x.AsDouble()); break;
    // x is evaluated first, and a failure there returns before y is evaluated.
    case Fn::kAtan2: {
      const double a = x.AsDouble();
      if (g_EvalFailed) return -1;
      d = std::atan2(a, y.AsDouble());
      break;
    }
    case Fn::kSqrt: d = std::sqrt(x.AsDouble()); break;
    case Fn::kAbs:
      if (x.IsFloat()) {
        d = std::fabs(x.AsFloat());
      } else {
        isInt = true;
        i = x.AsInt();
        if (i < 0) i = WrapNeg(i);  // INT64_MIN stays itself
      }
      break;
    case Fn::kExp: d = std::exp(x.AsDouble()); break;
    case Fn::kLog: d = std::log(x.AsDouble()); break;
    case Fn::kLog10: d = std::log10(x.AsDouble()); break;
    case Fn::kPow: {
      const double a = x.AsDouble();
      if (g_EvalFailed) return -1;
      d = std::pow(a, y.AsDouble());
      break;
    }
    case Fn::kRandom: {
      isInt = true;
      const int64_t a = x.AsInt();
      if (g_EvalFailed) return -1;
      const int64_t b = y.AsInt();
      if (g_EvalFailed) return -1;
      i = RandomInRange(a, b);
      break;
    }
    case Fn::kCrc: {
      isInt = true;
      // crc and evaltext read the text argument and ignore x and y.
      const char* t = args.Text(kText);
      i = Crc32(t, std::strlen(t));
      break;
    }
    case Fn::kEvalText:
      isInt = true;
      i = EvalMathText(args.Text(kText));
      break;
  }
  // One check after the switch covers the single-operand cases.
  if (g_EvalFailed) return -1;
  // Without var, the result is discarded, but a random draw has still advanced the generator
  // state.
  if (!args.Given(kVar)) return 0;
  uint32_t id = 0;
  int64_t element = 0;
  if (!args.Reference(kVar, id, element)) return -1;
  // Integer results are stored as numbers and all others as floats.
  return AfterStore(isInt ? StoreVariableNumber(id, element, i) : StoreVariableFloat(id, element, d));
}

const CommandTableRow kRows[] = {
    {kSlotCalc, CmdCalc, "CmdCalc"},
};

}  // namespace

std::span<const CommandTableRow> CalcCommandRows() { return kRows; }
