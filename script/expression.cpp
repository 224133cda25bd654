/*
 * Evaluates compiled expression tokens on a value stack. RunTokens resets the shared state, then
 * walks tokens of u8 code, u16 payload length and payload, calling one operator per token from a
 * 256-entry table: the run table, or the load table in which variable tokens only mark the
 * expression unresolvable and stop. Each stack entry carries an integer and a float view plus a
 * tag naming a text slot (0 for a number); operators pick the view by the evaluation mode, except
 * inside an index, which is always integer. Index tokens push a placeholder, collect values until
 * ')', combine them into an element and record it in g_LastRef. The typed Eval functions read
 * entry 0 afterwards and are arranged in g_ExprEvaluators.
 */
#include "script/expression.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_reader.h"
#include "base/checked_int.h"
#include "base/pixel_alloc.h"
#include "base/sjis.h"
#include "core/errors.h"
#include "platform/sync.h"
#include "script/reset_for_tests.h"
#include "script/script_errors.h"
#include "script/system_variables.h"
#include "script/variables.h"

// The last variable a token named, with its element and indices; callers read it after an
// evaluation.
VariableRef g_LastRef;
// When set, a variable or index at the outermost level pushes no value and an out-of-range index
// is not reported; only g_LastRef is filled.
bool g_ReferenceOnly = false;
bool g_EvalFailed = false;
bool g_EvalUnresolvable = false;
const StartValues kStart(ScriptStartValues(), g_ReferenceOnly, g_EvalFailed, g_EvalUnresolvable);
ExprEvaluatorTable g_ExprEvaluators{};

namespace {

using OperatorFn = int (*)(const uint8_t* payload, uint32_t length);

// One open index. Closing it drops the stack back to depthAtOpen, so the element's value replaces
// the placeholder pushed when it opened.
struct IndexLevel {
  uint32_t id;
  uint8_t kind;
  int32_t depthAtOpen;  // where the placeholder sits
};

// Evaluator state: global, reset at the start of each evaluation (the evaluator is not reentrant).
StackEntry g_stack[kEvalStackSize];
int32_t g_depth = 0;
uint8_t g_mode = kModeInt;
// Starts at 1 because tag 0 marks a number; slots are handed out in order and reclaimed only by
// the reset of the next evaluation.
int32_t g_nextSlot = 1;
int32_t g_indexLevel = 0;
IndexLevel g_levels[kMaxIndexLevels];
// Index 0 is never used. Buffers are made on first use and kept across evaluations.
char* g_slots[kStringSlots + 1] = {};
uint16_t g_slotLength[kStringSlots + 1] = {};

OperatorFn g_runTable[256];
OperatorFn g_loadTable[256];
// Chosen by InitOperatorTable; RunTokens reads it once per evaluation.
const OperatorFn* g_OperatorTable = g_runTable;

// Float arithmetic only in the float modes and only outside every index: in float mode 7/2 gives
// 3.5, but as an index value it gives 3.
inline bool FloatSide() { return (g_mode == kModeFloat || g_mode == kModeTextFloat) && g_indexLevel == 0; }

// Returns 1 so an operator can return its result straight away, which stops RunTokens.
int Fail(uint32_t code) {
  g_EvalFailed = true;
  ReportScriptError(code, true);
  return 1;
}
int Damaged(const char* what) {
  g_EvalFailed = true;
  ReportScriptErrorF(kErrBadExpression, true, Utf8Text{what});
  return 1;
}

// ---- pushing ----
inline int PushInt(int64_t v) {
  // Both views are kept in step, so 5 is stored as 5 and 5.0 and either side of a later operator
  // can read it.
  if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
  StackEntry& e = g_stack[g_depth++];
  e.i = v;
  e.f = static_cast<double>(v);
  e.tag = 0;
  return 0;
}
inline int PushFloat(double d) {
  if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
  StackEntry& e = g_stack[g_depth++];
  e.f = d;
  e.i = DoubleToInt64(d);
  e.tag = 0;
  return 0;
}
// The next string slot (made on first use), or 0 after a report.
uint16_t TakeSlot() {
  // More texts than slots in one expression, counting literals, text variables and conversions, is
  // refused here.
  if (g_nextSlot > kStringSlots) {
    Damaged("too many texts in one expression");
    return 0;
  }
  int slot = g_nextSlot++;
  // A failed allocation sets the abort flag without a report.
  if (!g_slots[slot]) {
    g_slots[slot] = static_cast<char*>(AllocZeroed(kTextBufferSize));
    if (!g_slots[slot]) {
      g_EvalFailed = true;
      SetAbortAll();
      return 0;
    }
  }
  return static_cast<uint16_t>(slot);
}
// Pushes a text (at most kTextBufferSize - 1 bytes).
int PushText(const char* text, uint32_t length) {
  if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
  // A longer text (from a command that read it from a file) is cut at a character boundary.
  if (length >= kTextBufferSize)
    length = static_cast<uint32_t>(SjisCutLength(std::string_view(text, length), kTextBufferSize - 1));
  // The length is cut before the slot is filled, so the copy and its terminator fit the buffer.
  uint16_t slot = TakeSlot();
  if (!slot) return 1;
  std::memcpy(g_slots[slot], text, length);
  g_slots[slot][length] = 0;
  g_slotLength[slot] = static_cast<uint16_t>(length);
  StackEntry& e = g_stack[g_depth++];
  e.i = 0;
  e.f = 0;
  e.tag = slot;
  return 0;
}
inline void SetInt(StackEntry& e, int64_t v) {
  e.i = v;
  e.f = static_cast<double>(v);
  e.tag = 0;
}
inline void SetFloat(StackEntry& e, double d) {
  e.f = d;
  e.i = DoubleToInt64(d);
  e.tag = 0;
}
inline void SetBool(StackEntry& e, bool b) { SetInt(e, b ? 1 : 0); }

// ---- variables ----
inline uint8_t KindOf(uint8_t prefix) {
  return prefix == qbn::kKindPrefixRef ? 2 : (prefix == qbn::kKindPrefixGrave ? 1 : 0);
}
inline bool IsOtherVariableArray(uint32_t id) { return id == 50 || id == 51 || id == 52 || id == 70; }

// Pushes element k of a variable by the active side; ordinary variables must be inside the table.
int PushElement(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v) {
    g_EvalFailed = true;
    ReportScriptErrorF(kErrNoSuchVariable, true, id);
    return 1;
  }
  // System variables are read through their getters with the raw element number; no table bounds
  // check applies to them.
  if (id < qbn::kFirstOrdinaryVariable) {
    switch (v->mType) {
      case qbn::kTypeFloat: {
        double d = GetSystemVariableFloat(id, k);
        return PushFloat(d);
      }
      case qbn::kTypeString: {
        char* buf = nullptr;
        uint16_t slot = TakeSlot();
        if (!slot) return 1;
        buf = g_slots[slot];
        int32_t n = GetSystemVariableText(id, k, buf);
        if (n < 0) {
          g_EvalFailed = true;
          return 1;
        }
        if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
        g_slotLength[slot] = static_cast<uint16_t>(n);
        StackEntry& e = g_stack[g_depth++];
        e.i = 0;
        e.f = 0;
        e.tag = slot;
        return 0;
      }
      default: return PushInt(GetSystemVariableInt(id, k));
    }
  }
  // An ordinary variable read outside its elements yields 0, 0.0 or an empty text rather than an
  // error.
  bool inside = k >= 0 && k < v->mCount;
  switch (v->mType) {
    case qbn::kTypeInt: return PushInt(inside ? v->mInts[k] : 0);
    case qbn::kTypeFloat: return PushFloat(inside ? v->mFloats[k] : 0.0);
    case qbn::kTypeString: {
      if (!inside || !v->mTexts[k]) return PushText("", 0);
      return PushText(v->mTexts[k], ElementTextLength(*v, k));
    }
    default: return PushInt(0);
  }
}

// Packs the id into the upper 32 bits and adds the element: id 1005 with element 3 gives 1005 x
// 2^32 + 3 = 4316442132483. System variables have no reference and give 0.
inline int64_t ReferenceValue(uint32_t id, int64_t element) {
  if (id < qbn::kFirstOrdinaryVariable) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(id) << 32) + static_cast<uint64_t>(element));
}
int PushReference(uint32_t id, int64_t element) {
  int64_t r = ReferenceValue(id, element);
  if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
  StackEntry& e = g_stack[g_depth++];
  e.i = r;
  e.f = static_cast<double>(r);
  e.tag = 0;
  return 0;
}

// The first byte is the kind prefix, the next four the id; a payload shorter than five bytes is
// refused.
bool ReadVarPayload(const uint8_t* p, uint32_t n, uint8_t& kind, uint32_t& id) {
  if (n < qbn::kVarPayload) return false;
  kind = KindOf(p[0]);
  id = GetU32(p + 1);
  return true;
}

// Element index of `count` indices over the dimension sizes; -1 (and a report unless `quiet`) when one lies
// outside its dimension.
int64_t CombineIndices(const int32_t* dims, int dimCount, const int64_t* idx, int count, bool quiet) {
  // Combines row-major: with dimensions {3, 4}, indices (2, 1) give (0 x 3 + 2) x 4 + 1 = 9. A
  // negative index turns into a huge unsigned value and so fails the check, and an index beyond
  // the dimension count meets size 0 and fails too.
  int64_t element = 0;
  for (int j = 0; j < count; ++j) {
    uint32_t size = j < dimCount ? static_cast<uint32_t>(dims[j]) : 0;
    if (static_cast<uint32_t>(idx[j]) >= size) {
      if (!quiet) Fail(kErrIndexOutOfRange);
      return -1;
    }
    element = WrapAdd(WrapMul(element, size), static_cast<uint32_t>(idx[j]));
  }
  return element;
}

// ---- operators ----
int OpUnknown(const uint8_t*, uint32_t) {
  // The code is not known here: the loop reports it before calling (see RunTokens).
  return 1;
}

int OpInt8(const uint8_t* p, uint32_t n) {
  return n < 1 ? Damaged("a literal is cut short") : PushInt(static_cast<int8_t>(p[0]));
}
int OpInt16(const uint8_t* p, uint32_t n) {
  return n < 2 ? Damaged("a literal is cut short") : PushInt(static_cast<int16_t>(GetU16(p)));
}
int OpInt32(const uint8_t* p, uint32_t n) {
  return n < 4 ? Damaged("a literal is cut short") : PushInt(static_cast<int32_t>(GetU32(p)));
}
int OpInt64(const uint8_t* p, uint32_t n) {
  return n < 8 ? Damaged("a literal is cut short") : PushInt(static_cast<int64_t>(GetU64(p)));
}
int OpFloat(const uint8_t* p, uint32_t n) {
  if (n < 8) return Damaged("a literal is cut short");
  uint64_t bits = GetU64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  return PushFloat(d);
}

// The payload is a delimiter byte, the text, and the same delimiter again; the text ends at the
// first unescaped delimiter.
int OpText(const uint8_t* p, uint32_t n) {
  if (n < 1) return Damaged("a text literal is cut short");
  uint8_t delim = p[0];
  if (g_depth >= kEvalStackSize) return Damaged("the value stack is full");
  uint16_t slot = TakeSlot();
  if (!slot) return 1;
  char* out = g_slots[slot];
  uint32_t len = 0;
  uint32_t i = 1;
  bool closed = false;
  while (i < n) {
    uint8_t c = p[i];
    if (c == delim) {
      closed = true;
      break;
    }
    // A backslash before the delimiter escapes nothing and stays a backslash (a folder name may end in one).
    if (c == '\\' && i + 1 < n && p[i + 1] != delim) {
      // An escape: \\ \n \t, and any other byte stands for itself (a lead byte with its trail byte).
      ++i;
      c = p[i];
      // An escaped lead byte falls through to the two-byte copy below, so it keeps its trail byte.
      if (!IsSjisLead(c)) {
        // Each check leaves one byte free for the terminator written after the loop.
        if (len + 1 >= kTextBufferSize) return Damaged("a text literal is longer than 4,095 bytes");
        out[len++] = c == 'n' ? '\n' : (c == 't' ? '\t' : static_cast<char>(c));
        ++i;
        continue;
      }
    }
    if (IsSjisLead(c)) {
      // The trail byte is copied unexamined.
      if (i + 1 >= n) return Damaged("a text literal is cut short");
      if (len + 2 >= kTextBufferSize) return Damaged("a text literal is longer than 4,095 bytes");
      out[len++] = static_cast<char>(c);
      out[len++] = static_cast<char>(p[i + 1]);
      i += 2;
      continue;
    }
    if (len + 1 >= kTextBufferSize) return Damaged("a text literal is longer than 4,095 bytes");
    out[len++] = static_cast<char>(c);
    ++i;
  }
  if (!closed) return Damaged("a text literal has no end");
  out[len] = 0;
  g_slotLength[slot] = static_cast<uint16_t>(len);
  StackEntry& e = g_stack[g_depth++];
  e.i = 0;
  e.f = 0;
  e.tag = slot;
  return 0;
}

// Reads a variable token into the last reference (element 0, no index); false when the token is cut short.
bool TakeVariableToken(const uint8_t* p, uint32_t n, uint8_t bare) {
  uint8_t kind;
  uint32_t id;
  if (!ReadVarPayload(p, n, kind, id)) return false;
  g_LastRef.id = id;
  g_LastRef.element = 0;
  g_LastRef.kind = kind;
  g_LastRef.bare = bare;
  g_LastRef.indexCount = 0;
  return true;
}

int OpVar(const uint8_t* p, uint32_t n) {
  if (!TakeVariableToken(p, n, 0)) return Damaged("a variable token is cut short");
  // At the outermost level in reference-only mode nothing is pushed; inside an index the value is
  // still needed as an index value.
  if (g_ReferenceOnly && g_indexLevel == 0) return 0;
  // A kind other than 0 pushes the packed reference of the variable instead of its value.
  if (g_LastRef.kind) return PushReference(g_LastRef.id, 0);
  return PushElement(g_LastRef.id, 0);
}

int OpBareVar(const uint8_t* p, uint32_t n) {
  if (!TakeVariableToken(p, n, 1)) return Damaged("a variable token is cut short");
  // The 0 only holds a stack place; callers see the whole variable through g_LastRef.bare.
  return PushInt(0);
}

int OpOpenIndex(const uint8_t* p, uint32_t n) {
  uint8_t kind;
  uint32_t id;
  if (!ReadVarPayload(p, n, kind, id)) return Damaged("a variable token is cut short");
  if (g_indexLevel >= kMaxIndexLevels) return Damaged("indices are nested too deeply");
  g_levels[g_indexLevel] = IndexLevel{id, kind, g_depth};
  // The placeholder keeps the index values above depthAtOpen, where OpCloseIndex counts them.
  if (PushInt(0) != 0) return 1;
  ++g_indexLevel;
  return 0;
}

int OpCloseIndex(const uint8_t*, uint32_t) {
  if (g_indexLevel == 0) return Damaged("an index is closed that was not opened");
  const IndexLevel lvl = g_levels[--g_indexLevel];
  // Counts the values pushed since the placeholder: placeholder at 2 and values at 3 and 4 with
  // depth 5 give 2 indices.
  int count = g_depth - (lvl.depthAtOpen + 1);
  if (count < 1) return Damaged("an index without values");
  if (count > qbn::kMaxDimensions) return Damaged("more than 9 indices");
  int64_t idx[qbn::kMaxDimensions];
  for (int j = 0; j < count; ++j) {
    const StackEntry& e = g_stack[lvl.depthAtOpen + 1 + j];
    // Index values must be numbers; a text among them stops the evaluation.
    if (e.tag) return Fail(kErrStringWithNumber);
    idx[j] = e.i;
  }
  g_depth = lvl.depthAtOpen;
  // Only the outermost index in reference-only mode is quiet; nested ones report and push as
  // usual.
  bool quiet = g_ReferenceOnly && g_indexLevel == 0;
  ScriptVariable* v = Variable(lvl.id);
  if (!v) {
    g_EvalFailed = true;
    ReportScriptErrorF(kErrNoSuchVariable, true, lvl.id);
    return 1;
  }
  int64_t element;
  // Variables 50, 51, 52 and 70 are indexed by another variable.
  if (IsOtherVariableArray(lvl.id)) {
    // The first index addresses another variable: alone it is the packed reference itself; with more indices it is
    // the other variable's id and the rest its element.
    if (count == 1) {
      element = idx[0];
    } else {
      uint64_t first = static_cast<uint64_t>(idx[0]);
      // The first index is either a packed reference, whose upper half is the id (1005 x 2^32 + 3
      // gives 1005), or a plain id (1005).
      uint32_t target = (first >> 32) ? static_cast<uint32_t>(first >> 32) : static_cast<uint32_t>(first);
      ScriptVariable* t = Variable(target);
      // A variable without dimensions counts as one dimension of mCount elements.
      int dimCount = t ? (t->mDimCount > 0 ? t->mDimCount : 1) : 0;
      int32_t scalarDims[1] = {t ? static_cast<int32_t>(t->mCount) : 0};
      const int32_t* dims = t && t->mDimCount > 0 ? t->mDims : scalarDims;
      int64_t inner = -1;
      if (!t || count - 1 != dimCount) {
        if (!quiet) return Fail(kErrIndexCount);
      } else {
        inner = CombineIndices(dims, dimCount, idx + 1, count - 1, quiet);
        if (inner < 0 && !quiet) return 1;
      }
      // The result packs the target id above the inner element, or is -1 when the indices were
      // rejected quietly.
      element =
          inner < 0 ? -1 : static_cast<int64_t>((static_cast<uint64_t>(target) << 32) | static_cast<uint64_t>(inner));
    }
  } else {
    element = CombineIndices(v->mDims, v->mDimCount, idx, count, quiet);
    if (element < 0 && !quiet) return 1;
  }
  // Recorded even in quiet mode, where the element may be -1, so the caller can tell a rejected
  // index.
  g_LastRef.id = lvl.id;
  g_LastRef.element = element;
  g_LastRef.kind = lvl.kind;
  g_LastRef.bare = 0;
  g_LastRef.indexCount = static_cast<uint8_t>(count);
  for (int j = 0; j < count; ++j) g_LastRef.indices[j] = idx[j];
  if (quiet) return 0;
  if (lvl.kind) return PushReference(lvl.id, element);
  return PushElement(lvl.id, element);
}

int OpUnresolvable(const uint8_t*, uint32_t) {
  g_EvalUnresolvable = true;
  return 1;
}

// Operand access.
inline bool Need(int n) { return g_depth >= n; }
// Checks only that enough entries exist; it does not check what they hold.
#define NEED(n) \
  if (!Need(n)) return Damaged("an operator has too few operands")

int OpNeg(const uint8_t*, uint32_t) {
  NEED(1);
  StackEntry& t = g_stack[g_depth - 1];
  if (t.tag) return Fail(kErrStringWithNumber);
  if (FloatSide())
    SetFloat(t, -t.f);
  else
    SetInt(t, WrapNeg(t.i));
  return 0;
}

int OpToText(const uint8_t*, uint32_t) {
  NEED(1);
  // A copy, because the pop and push below reuse the same stack place. A text passes through
  // unchanged.
  StackEntry t = g_stack[g_depth - 1];
  if (t.tag) return 0;
  char b[400];
  // The side picks the format: 2.5 on the float side becomes "2.500000", 7 on the integer side
  // "7".
  int n = FloatSide() ? std::snprintf(b, sizeof b, "%f", t.f)
                      : std::snprintf(b, sizeof b, "%lld", static_cast<long long>(t.i));
  if (n < 0) n = 0;
  if (n >= static_cast<int>(sizeof b)) n = sizeof b - 1;
  --g_depth;
  return PushText(b, static_cast<uint32_t>(n));
}

int OpToNumber(const uint8_t*, uint32_t) {
  NEED(1);
  StackEntry& t = g_stack[g_depth - 1];
  // A number passes through; a text is parsed in place and its slot stays taken.
  if (!t.tag) return 0;
  int64_t i;
  double f;
  if (ParseNumberText(g_slots[t.tag], g_slotLength[t.tag], FloatSide(), i, f) != 0) return Fail(kErrNotANumber);
  t.i = i;
  t.f = f;
  t.tag = 0;
  return 0;
}

int OpAdd(const uint8_t*, uint32_t) {
  NEED(2);
  StackEntry& l = g_stack[g_depth - 2];
  const StackEntry& r = g_stack[g_depth - 1];
  if (l.tag || r.tag) {
    if (!l.tag || !r.tag) return Fail(kErrStringWithNumber);
    uint32_t ll = g_slotLength[l.tag], rl = g_slotLength[r.tag];
    // Texts are joined into the left slot; if the joined length would reach the buffer size (4000
    // plus 200 bytes, for instance) the left text stays as it was and the right one is dropped.
    if (ll + rl < kTextBufferSize) {
      std::memcpy(g_slots[l.tag] + ll, g_slots[r.tag], rl);
      g_slots[l.tag][ll + rl] = 0;
      g_slotLength[l.tag] = static_cast<uint16_t>(ll + rl);
    }
    --g_depth;
    return 0;
  }
  if (FloatSide())
    SetFloat(l, l.f + r.f);
  else
    SetInt(l, WrapAdd(l.i, r.i));
  --g_depth;
  return 0;
}

// The arithmetic operators other than '+' take numbers only.
#define NUMBERS()                                        \
  NEED(2);                                               \
  StackEntry& l = g_stack[g_depth - 2];                  \
  const StackEntry& r = g_stack[g_depth - 1];            \
  if (l.tag || r.tag) return Fail(kErrStringWithNumber); \
  --g_depth

int OpSub(const uint8_t*, uint32_t) {
  NUMBERS();
  if (FloatSide())
    SetFloat(l, l.f - r.f);
  else
    SetInt(l, WrapSub(l.i, r.i));
  return 0;
}
int OpMul(const uint8_t*, uint32_t) {
  NUMBERS();
  if (FloatSide())
    SetFloat(l, l.f * r.f);
  else
    SetInt(l, WrapMul(l.i, r.i));
  return 0;
}
// Division by zero gives 0 on both sides rather than an error.
int OpDiv(const uint8_t*, uint32_t) {
  NUMBERS();
  if (FloatSide())
    SetFloat(l, r.f == 0.0 ? 0.0 : l.f / r.f);
  else
    SetInt(l, r.i == 0 ? 0 : WrapDiv(l.i, r.i));
  return 0;
}
int OpRem(const uint8_t*, uint32_t) {
  NUMBERS();
  // On the float side the left operand is kept unchanged, so 7.5 % 2 in float mode gives 7.5; the
  // bitwise operators below behave the same way.
  if (!FloatSide()) SetInt(l, r.i == 0 ? 0 : WrapRem(l.i, r.i));
  return 0;
}

// '=' and '!': two texts compare byte for byte; a text with a number is an error.
int Equality(bool wantEqual) {
  NEED(2);
  StackEntry& l = g_stack[g_depth - 2];
  const StackEntry& r = g_stack[g_depth - 1];
  bool equal;
  if (l.tag || r.tag) {
    if (!l.tag || !r.tag) return Fail(kErrStringWithNumber);
    uint32_t ll = g_slotLength[l.tag], rl = g_slotLength[r.tag];
    equal = ll == rl && std::memcmp(g_slots[l.tag], g_slots[r.tag], ll) == 0;
  } else {
    equal = FloatSide() ? l.f == r.f : l.i == r.i;
  }
  --g_depth;
  SetBool(l, equal == wantEqual);
  return 0;
}
int OpEq(const uint8_t*, uint32_t) { return Equality(true); }
int OpNe(const uint8_t*, uint32_t) { return Equality(false); }

#define COMPARE(name, op)                                  \
  int name(const uint8_t*, uint32_t) {                     \
    NUMBERS();                                             \
    SetBool(l, FloatSide() ? (l.f op r.f) : (l.i op r.i)); \
    return 0;                                              \
  }
COMPARE(OpGt, >)
COMPARE(OpLt, <)
COMPARE(OpGe, >=)
COMPARE(OpLe, <=)
#undef COMPARE

#define BITWISE(name, op)                    \
  int name(const uint8_t*, uint32_t) {       \
    NUMBERS();                               \
    if (!FloatSide()) SetInt(l, l.i op r.i); \
    return 0;                                \
  }
BITWISE(OpBitAnd, &)
BITWISE(OpBitOr, |)
BITWISE(OpBitXor, ^)
#undef BITWISE

int OpAnd(const uint8_t*, uint32_t) {
  NUMBERS();
  SetBool(l, FloatSide() ? (l.f != 0 && r.f != 0) : (l.i != 0 && r.i != 0));
  return 0;
}
int OpOr(const uint8_t*, uint32_t) {
  NUMBERS();
  SetBool(l, FloatSide() ? (l.f != 0 || r.f != 0) : (l.i != 0 || r.i != 0));
  return 0;
}
// The comma only separates values, so index values stay on the stack for the closing ')'.
int OpNothing(const uint8_t*, uint32_t) { return 0; }

// The two tables differ only in the three variable tokens; every code not set here stays
// OpUnknown, which RunTokens reports.
void FillTable(OperatorFn* t, bool loadTime) {
  for (int i = 0; i < 256; ++i) t[i] = OpUnknown;
  t[qbn::kTokInt8] = OpInt8;
  t[qbn::kTokInt16] = OpInt16;
  t[qbn::kTokInt32] = OpInt32;
  t[qbn::kTokInt64] = OpInt64;
  t[qbn::kTokFloat] = OpFloat;
  t[qbn::kTokText] = OpText;
  t[qbn::kTokVar] = loadTime ? OpUnresolvable : OpVar;
  t[qbn::kTokIndex] = loadTime ? OpUnresolvable : OpOpenIndex;
  t[qbn::kTokBareVar] = loadTime ? OpUnresolvable : OpBareVar;
  t[qbn::kTokClose] = OpCloseIndex;
  t[qbn::kTokNeg] = OpNeg;
  t[qbn::kTokToText] = OpToText;
  t[qbn::kTokToNumber] = OpToNumber;
  t[qbn::kTokAdd] = OpAdd;
  t[qbn::kTokSub] = OpSub;
  t[qbn::kTokMul] = OpMul;
  t[qbn::kTokDiv] = OpDiv;
  t[qbn::kTokRem] = OpRem;
  t[qbn::kTokEq] = OpEq;
  t[qbn::kTokNe] = OpNe;
  t[qbn::kTokGt] = OpGt;
  t[qbn::kTokLt] = OpLt;
  t[qbn::kTokGe] = OpGe;
  t[qbn::kTokLe] = OpLe;
  t[qbn::kTokBitAnd] = OpBitAnd;
  t[qbn::kTokBitOr] = OpBitOr;
  t[qbn::kTokBitXor] = OpBitXor;
  t[qbn::kTokAnd] = OpAnd;
  t[qbn::kTokOr] = OpOr;
  t[qbn::kTokComma] = OpNothing;
}

// A static object, so both tables and the evaluator table are built during static initialization.
struct TablesInit {
  TablesInit() {
    FillTable(g_runTable, false);
    FillTable(g_loadTable, true);
    InitExprEvaluatorTable();
  }
} g_tablesInit;

void RunTokens(const uint8_t* expr, uint32_t length) {
  g_depth = 0;
  g_nextSlot = 1;
  g_indexLevel = 0;
  // Only the fields every reader looks at: the indices count only up to indexCount.
  g_LastRef.id = 0;
  g_LastRef.element = 0;
  g_LastRef.kind = 0;
  g_LastRef.bare = 0;
  g_LastRef.indexCount = 0;
  g_EvalFailed = false;
  g_EvalUnresolvable = false;
  // Entry 0 is cleared so an empty expression yields 0, 0.0 or an empty text.
  g_stack[0] = StackEntry{0, 0.0, 0};
  const uint8_t* p = expr;
  const uint8_t* end = expr + length;
  const OperatorFn* table = g_OperatorTable;
  while (p < end) {
    if (end - p < static_cast<ptrdiff_t>(qbn::kTokenHeader)) {
      Damaged("a token is cut short");
      return;
    }
    uint8_t code = p[0];
    uint32_t n = static_cast<uint32_t>(p[1]) | static_cast<uint32_t>(p[2]) << 8;
    // The payload must fit in what remains after the 3-byte header, so no operator reads past the
    // expression.
    if (n > static_cast<uint32_t>(end - p) - qbn::kTokenHeader) {
      Damaged("a token's payload runs past the expression");
      return;
    }
    OperatorFn fn = table[code];
    if (fn == OpUnknown) {
      g_EvalFailed = true;
      ReportScriptErrorF(kErrUnknownOperator, true, static_cast<int>(code));
      return;
    }
    // The first failing operator ends the evaluation; the stack is left as it stands.
    if (fn(p + qbn::kTokenHeader, n) != 0) return;
    p += qbn::kTokenHeader + n;
  }
}

// Only entry 0 counts; a number result gives an empty text, not its digits. The output must hold
// the slot's length plus a terminator.
uint32_t TextResult(char* out) {
  const StackEntry& e = g_stack[0];
  if (!e.tag || g_depth < 1) {
    out[0] = 0;
    return 0;
  }
  uint32_t n = g_slotLength[e.tag];
  std::memcpy(out, g_slots[e.tag], n);
  out[n] = 0;
  return n;
}

}  // namespace

void EvalExpression(const uint8_t* expr, uint32_t length, uint8_t mode) {
  g_mode = mode;
  RunTokens(expr, length);
}

const StackEntry& EvalResult() { return g_stack[0]; }

int64_t EvalIntExpr(const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeInt);
  return g_stack[0].i;
}
// Evaluated on the float side, then converted, so 7/2 gives the integer conversion of 3.5.
int64_t EvalFloatExprAsInt(const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeFloat);
  return DoubleToInt64(g_stack[0].f);
}
double EvalIntExprAsFloat(const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeInt);
  return static_cast<double>(g_stack[0].i);
}
double EvalFloatExpr(const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeFloat);
  return g_stack[0].f;
}
uint32_t EvalExprAsText(char* out, const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeTextInt);
  return TextResult(out);
}
uint32_t EvalFloatExprAsText(char* out, const uint8_t* expr, uint32_t length) {
  EvalExpression(expr, length, kModeTextFloat);
  return TextResult(out);
}

// Rows by result: integer, float, always-float evaluation, and text. Columns by expression type 1
// to 4; column 0 is empty because types start at 1.
void InitExprEvaluatorTable() {
  g_ExprEvaluators = ExprEvaluatorTable{
      {nullptr, EvalIntExpr, EvalFloatExprAsInt, EvalIntExpr, EvalFloatExprAsInt},
      {nullptr, EvalIntExprAsFloat, EvalFloatExpr, EvalIntExprAsFloat, EvalFloatExpr},
      {nullptr, EvalFloatExpr, EvalFloatExpr, EvalFloatExpr, EvalFloatExpr},
      {nullptr, EvalExprAsText, EvalExprAsText, EvalExprAsText, EvalFloatExprAsText},
  };
}

// Any non-zero variant selects the run table, 0 the load table.
void InitOperatorTable(int variant) { g_OperatorTable = variant ? g_runTable : g_loadTable; }

int ParseNumberText(const char* text, uint32_t length, bool floatSide, int64_t& i, double& f) {
  // Hexadecimal reads at most 16 digits and stops at the first other byte: "0x1Fh" gives 31, and
  // "0x" alone gives 0.
  if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t v = 0;
    uint32_t digits = 0;
    for (uint32_t k = 2; k < length && digits < 16; ++k) {
      char c = text[k];
      int d = c >= '0' && c <= '9' ? c - '0'
                                   : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
      if (d < 0) break;  // the digits end at the first other byte (a final 'h' included)
      v = v * 16 + static_cast<uint64_t>(d);
      ++digits;
    }
    i = static_cast<int64_t>(v);
    f = static_cast<double>(i);
    return 0;
  }
  bool point = false;
  // Only digits, '-' and '.' are allowed; a blank or any other byte refuses the text. An empty
  // text passes and gives 0.
  for (uint32_t k = 0; k < length; ++k) {
    char c = text[k];
    if (c == '.')
      point = true;
    else if (!((c >= '0' && c <= '9') || c == '-'))
      return -1;
  }
  std::string copy(text, length);
  // Any point sends the text to strtod; without one the digits are read by hand, stopping at the
  // first non-digit, so "1-2" gives 1.
  if (point) {
    f = std::strtod(copy.c_str(), nullptr);
    i = DoubleToInt64(f);
  } else {
    // Decimal digits wrap like every script integer.
    uint64_t v = 0;
    size_t k = 0;
    bool negative = false;
    if (k < copy.size() && copy[k] == '-') {
      negative = true;
      ++k;
    }
    for (; k < copy.size() && copy[k] >= '0' && copy[k] <= '9'; ++k) v = v * 10 + static_cast<uint64_t>(copy[k] - '0');
    i = negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
    f = static_cast<double>(i);
  }
  (void)floatSide;
  return 0;
}

// Frees every slot buffer and restores the run table and the reference-only flag.
void FreeEvaluatorForTests() {
  for (char*& s : g_slots) {
    FreeZeroed(s);
    s = nullptr;
  }
  g_OperatorTable = g_runTable;
  g_ReferenceOnly = false;
}
