// The projection command: a fixed computation over an integer array and a float array that places a point and a
// scale from a set of camera and layer values, written back into the float array.
#include <cmath>

#include "script/arguments.h"
#include "script/command_table.h"
#include "script/flow_support.h"
#include "script/variables.h"

namespace {

constexpr uint8_t kSlot = 61;
constexpr cmd::RawArg kInts = cmd::Raw(kSlot, "ints");
constexpr cmd::RawArg kFloats = cmd::Raw(kSlot, "floats");

// Reads its inputs by index from the int and float arrays given by reference. It writes x, y, s
// and t into float elements 31 to 34. If either array is missing it returns 0 and changes nothing.
int32_t CmdEvalExpressionToVar() {
  CommandArgs args;
  if (FetchCommandArgs(kSlot, args) != 0) return -1;
  if (!args.Given(kInts) || !args.Given(kFloats)) return 0;
  uint32_t ints, floats;
  int64_t unused;
  if (!args.Reference(kInts, ints, unused) || !args.Reference(kFloats, floats, unused)) return -1;
  auto I = [&](int64_t n) { return static_cast<double>(ReadElementAsInt(ints, n)); };
  auto F = [&](int64_t n) { return ReadElementAsFloat(floats, n); };
  // Elements 20 and 21 are divided by 100, so 150 gives a factor of 1.5.
  double sx = F(20) / 100, sy = F(21) / 100;
  double x, y, s, t;
  if (I(7) != 0) {
    x = F(13) - F(18) * F(16) / 100;
    y = F(14) - F(19) * F(17) / 100;
    s = F(16);
    t = F(17);
  } else {
    double d = F(5) + F(30);
    // The exponent is in hundredths of a power of two. A sum of 100 doubles the factor and -100
    // halves it.
    double p = std::pow(2.0, (F(27) - F(8) + d) / 100);
    double q = std::pow(2.0, (F(27) - F(15) + d) / 100);
    x = (F(6) - F(9) - (F(3) + F(28)) * sx) * p + F(11) * sx + I(5) * 0.5;
    y = (F(7) - F(10) - (F(4) + F(29)) * sy) * p + F(12) * sy + I(6) * 0.5;
    if (I(1) != I(2)) {
      x += F(9) * p;
      y += F(10) * p;
      // When int element 4 is nonzero, q is recomputed from float 24, and that q also feeds the
      // final terms below.
      if (I(4) == 0) {
        x += (F(13) * sx - F(18)) * q;
        y += (F(14) * sy - F(19)) * q;
      } else {
        q = std::pow(2.0, (F(27) - F(24) + d) / 100);
        x += ((F(13) + F(22)) * sx - F(18) - F(25)) * q;
        y += ((F(14) + F(23)) * sy - F(19) - F(26)) * q;
      }
    }
    x += F(18) * (100 - F(16)) * q / 100;
    y += F(19) * (100 - F(17)) * q / 100;
    s = F(16) * q;
    t = F(17) * q;
  }
  const double out[4] = {x, y, s, t};
  int32_t result = 0;
  for (int i = 0; i < 4; ++i)
    if (AfterStore(StoreVariableFloat(floats, 31 + i, out[i])) != 0) result = -1;
  return result;
}

const CommandTableRow kRows[] = {
    {kSlot, CmdEvalExpressionToVar, "CmdEvalExpressionToVar"},
};

}  // namespace

std::span<const CommandTableRow> ExpressionCommandRows() { return kRows; }
