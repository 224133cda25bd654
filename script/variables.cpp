/*
 * Keeps every script variable as a record in one heap table and builds its values from the
 * variable list. The list's bytes are kept so that text entries can evaluate their compiled
 * initial expression later. AllocVariableTable and SetVariableList (or LoadVariableList) must run
 * before InitScriptVariables or ResetGlobalVariables, because entries are written straight into
 * table records by id. A variable is created through CreateFromEntry, then a Make*Array call, then
 * MakeStorage, which asks ComputeArrayElementCount for the element count. Reads and stores of ids
 * below the first ordinary variable go to the system-variable functions; all other ids use the
 * record's typed storage.
 */
#include "script/variables.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "base/checked_int.h"
#include "base/pixel_alloc.h"
#include "core/errors.h"
#include "files/file_access.h"
#include "script/expression.h"
#include "script/script_errors.h"
#include "script/system_variables.h"

// The index is the variable id. Public callers reach a record only through Variable(), which
// checks the id against g_VariableCount.
ScriptVariable* g_VariableTable = nullptr;
uint32_t g_VariableCount = 0;

namespace {

const char kListName[] = "qvbin\\qvv.qbn";

// One entry of the variable list, checked when the list is loaded.
struct ListEntry {
  // scope decides when the entry is created (program-wide or per file; see InitScriptVariables).
  // kind, minus one, is the bit that ResetGlobalVariables tests in its masks.
  uint8_t scope, kind;
  // file is compared only for file-scoped entries. id indexes g_VariableTable and is checked
  // against the table size when the entry is used, not when it is read.
  uint16_t file, id;
  uint8_t type, dimCount;
  // Only the first dimCount sizes are read; the rest stay zero because the entry is
  // value-initialised.
  uint32_t dims[qbn::kMaxDimensions];
  int64_t intValue;
  double floatValue;
  // This is an offset, not a pointer, because it is computed against the caller's span but used on
  // the copy in g_listBytes.
  size_t exprOffset;  // type 3: the compiled expression inside the kept list
  uint16_t exprLength;
};
// A copy of the whole list file, kept as long as the list because type-3 entries point into it.
std::vector<uint8_t> g_listBytes;
std::vector<ListEntry> g_listEntries;

// Reports running out of memory as a script error and returns -1, so callers can return its result
// directly.
int OutOfMemory() {
  ReportScriptError(kErrOutOfMemory, true);
  return -1;
}

// count must be the number of text elements actually allocated, since each one is freed in turn;
// mTexts may be null. The pointers are nulled and the count zeroed, so a second call frees
// nothing.
void FreeStorage(ScriptVariable& v, int64_t count) {
  FreeZeroed(v.mInts);
  FreeZeroed(v.mFloats);
  if (v.mTexts) {
    for (int64_t k = 0; k < count; ++k) std::free(v.mTexts[k]);
  }
  FreeZeroed(v.mTexts);
  FreeZeroed(v.mCaps);
  v.mInts = nullptr;
  v.mFloats = nullptr;
  v.mTexts = nullptr;
  v.mCaps = nullptr;
  v.mCount = 0;
}

// Frees the old storage and makes room for the variable's element count by its type. 0 or -1 (reported).
int MakeStorage(uint32_t id, uint8_t type) {
  ScriptVariable& v = g_VariableTable[id];
  // The variable keeps its old storage (and type) when its new shape is refused.
  int64_t oldCount = v.mCount;
  // ComputeArrayElementCount writes mCount only on success, which is why the old count was saved
  // first: FreeStorage needs it to free the old texts once mCount holds the new count.
  if (ComputeArrayElementCount(id) != 0) return -1;
  int64_t count = v.mCount;
  FreeStorage(v, oldCount);
  v.mType = type;
  // count is at least 1 here, because every size is positive and an empty size list gives 1, so no
  // block is empty.
  size_t n = static_cast<size_t>(count);
  switch (type) {
    case qbn::kTypeInt:
      v.mInts = static_cast<int64_t*>(AllocZeroed(n * sizeof(int64_t)));
      if (!v.mInts) return OutOfMemory();
      break;
    case qbn::kTypeFloat:
      v.mFloats = static_cast<double*>(AllocZeroed(n * sizeof(double)));
      if (!v.mFloats) return OutOfMemory();
      break;
    default:
      v.mTexts = static_cast<char**>(AllocZeroed(n * sizeof(char*)));
      v.mCaps = static_cast<uint32_t*>(AllocZeroed(n * sizeof(uint32_t)));
      // On failure the type has already changed and mCount stays 0 from FreeStorage, so the
      // variable holds no elements.
      if (!v.mTexts || !v.mCaps) {
        FreeZeroed(v.mTexts);
        FreeZeroed(v.mCaps);
        v.mTexts = nullptr;
        v.mCaps = nullptr;
        return OutOfMemory();
      }
      break;
  }
  v.mCount = count;
  return 0;
}

// Grows element k to hold `length` bytes and a NUL, then copies the text. False when memory runs out (reported).
bool SetElementText(ScriptVariable& v, int64_t k, const char* text, uint32_t length) {
  // A block only grows, never shrinks. With a 10-byte block, a 3-byte text is copied in place,
  // while a 12-byte text reallocates the block to 13 bytes. A null block with cap 0 always takes
  // the realloc path, which then allocates a fresh block.
  if (v.mCaps[k] < length + 1) {
    char* grown = static_cast<char*>(std::realloc(v.mTexts[k], length + 1));
    if (!grown) {
      OutOfMemory();
      return false;
    }
    v.mTexts[k] = grown;
    v.mCaps[k] = length + 1;
  }
  std::memcpy(v.mTexts[k], text, length);
  v.mTexts[k][length] = 0;
  return true;
}

// Kind and sizes are set before the Make call because MakeStorage counts elements from mDims;
// unused dimension slots are zeroed. work is the kTextBufferSize buffer that a text expression is
// evaluated into.
int CreateFromEntry(const ListEntry& e, char* work) {
  ScriptVariable& v = g_VariableTable[e.id];
  v.mKind = e.kind;
  v.mDimCount = static_cast<int8_t>(e.dimCount);
  for (int j = 0; j < qbn::kMaxDimensions; ++j) v.mDims[j] = j < e.dimCount ? static_cast<int32_t>(e.dims[j]) : 0;
  switch (e.type) {
    case qbn::kTypeInt: return MakeIntArray(e.id, e.intValue);
    case qbn::kTypeFloat: return MakeFloatArray(e.id, e.floatValue);
    default: {
      uint32_t n = EvalExprAsText(work, g_listBytes.data() + e.exprOffset, e.exprLength);
      // An empty result also returns length 0, so failure is read from g_EvalFailed instead.
      if (g_EvalFailed) return -1;
      return MakeStringArray(e.id, work, n);
    }
  }
}

}  // namespace

// A count of 0 still allocates one record so the block is non-null, but Variable() then rejects
// every id because g_VariableCount is 0. Any earlier table is freed first, along with all its
// storage.
int AllocVariableTable(uint32_t count) {
  FreeVariableTable();
  void* block = AllocZeroed(static_cast<size_t>(count ? count : 1) * sizeof(ScriptVariable));
  if (!block) {
    ReportError(kErrOutOfMemory, true);
    return -1;
  }
  g_VariableTable = static_cast<ScriptVariable*>(block);
  g_VariableCount = count;
  return 0;
}

void FreeVariableTable() {
  if (g_VariableTable) {
    for (uint32_t i = 0; i < g_VariableCount; ++i) FreeStorage(g_VariableTable[i], g_VariableTable[i].mCount);
    FreeZeroed(g_VariableTable);
  }
  g_VariableTable = nullptr;
  g_VariableCount = 0;
}

// Entries are parsed into a local vector, and the kept list is replaced only after all of them
// pass, so a damaged file leaves the earlier list in place. An entry is scope, kind, file, id,
// type and dimension count, then that many 32-bit sizes, then by type a 64-bit integer, a 64-bit
// float, or a 16-bit length followed by that many expression bytes.
int SetVariableList(std::span<const uint8_t> file) {
  std::vector<ListEntry> entries;
  ByteReader r(file);
  uint16_t count;
  if (!r.Seek(qbn::kQvvCountOffset) || !r.U16(count)) {
    ReportErrorF(kErrCorruptFile, true, kListName);
    return -1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ListEntry e{};
    // A dimension count above the maximum, or a type outside integer..string, counts as damage,
    // the same as running out of bytes.
    bool ok = r.U8(e.scope) && r.U8(e.kind) && r.U16(e.file) && r.U16(e.id) && r.U8(e.type) && r.U8(e.dimCount) &&
              e.dimCount <= qbn::kMaxDimensions && e.type >= qbn::kTypeInt && e.type <= qbn::kTypeString;
    for (int j = 0; ok && j < e.dimCount; ++j) ok = r.U32(e.dims[j]);
    if (ok && e.type == qbn::kTypeString) {
      const uint8_t* expr;
      ok = r.U16(e.exprLength) && r.View(e.exprLength, expr);
      if (ok) e.exprOffset = static_cast<size_t>(expr - file.data());
    } else if (ok && e.type == qbn::kTypeFloat) {
      ok = r.F64(e.floatValue);
    } else if (ok) {
      ok = r.I64(e.intValue);
    }
    if (!ok) {
      ReportErrorF(kErrCorruptFile, true, kListName);
      return -1;
    }
    entries.push_back(e);
  }
  g_listBytes.assign(file.begin(), file.end());
  g_listEntries = std::move(entries);
  return 0;
}

int LoadVariableList() {
  LoadedFile f;
  // Returns 1, not -1, when either the load or the parse fails.
  if (LoadFile(f, kListName, 1, 1) != 0) return 1;
  return SetVariableList(std::span<const uint8_t>(f.data.get(), f.size)) == 0 ? 0 : 1;
}

int InitScriptVariables(int32_t file) {
  char* work = static_cast<char*>(AllocZeroed(kTextBufferSize));
  if (!work) return OutOfMemory();
  int result = 0;
  for (const ListEntry& e : g_listEntries) {
    // The id is checked before the scope, so an out-of-range id in any entry, even one that is not
    // selected, stops the walk. Variables created before that point are kept.
    if (e.id >= g_VariableCount) {
      ReportScriptErrorF(kErrVariableIdInList, true, static_cast<uint32_t>(e.id));
      result = -1;
      break;
    }
    // File -1 selects both program scopes. Otherwise only file-scoped entries with a matching file
    // number are selected; for example, file 3 creates the scope-2 entries whose file is 3.
    bool selected = file < 0 ? (e.scope == qbn::kScopeProgram || e.scope == qbn::kScopeProgram3)
                             : (e.scope == qbn::kScopeFile && e.file == static_cast<uint32_t>(file));
    if (selected && CreateFromEntry(e, work) != 0) {
      result = -1;
      break;
    }
  }
  FreeZeroed(work);
  return result;
}

int ResetGlobalVariables(uint32_t intMask, uint32_t floatMask, uint32_t stringMask) {
  char* work = static_cast<char*>(AllocZeroed(kTextBufferSize));
  if (!work) return OutOfMemory();
  int result = 0;
  for (const ListEntry& e : g_listEntries) {
    // Only entries of scope kScopeProgram with kind 1..4 qualify; unlike InitScriptVariables, the
    // other program scope is skipped. The id is checked only for the entries that qualify.
    if (e.scope != qbn::kScopeProgram || e.kind < 1 || e.kind > 4) continue;
    uint32_t mask = e.type == qbn::kTypeInt ? intMask : (e.type == qbn::kTypeFloat ? floatMask : stringMask);
    // For example, a float entry of kind 3 is re-created when floatMask has bit 2 (value 4) set.
    if (!(mask & (1u << (e.kind - 1)))) continue;
    if (e.id >= g_VariableCount) {
      ReportScriptErrorF(kErrVariableIdInList, true, static_cast<uint32_t>(e.id));
      result = -1;
      break;
    }
    if (CreateFromEntry(e, work) != 0) {
      result = -1;
      break;
    }
  }
  FreeZeroed(work);
  return result;
}

int ComputeArrayElementCount(uint32_t id) {
  ScriptVariable* v = Variable(id);
  if (!v) return -1;
  int64_t count = 1;
  bool tooMany = false;
  // An out-of-range dimension count is clamped to 0..kMaxDimensions; a count of 0 gives a single
  // element.
  int dims = v->mDimCount < 0 ? 0 : (v->mDimCount > qbn::kMaxDimensions ? qbn::kMaxDimensions : v->mDimCount);
  for (int j = 0; j < dims; ++j) {
    // A size of 0 or below gives no elements; a product beyond the limit is too many, whatever follows.
    if (v->mDims[j] <= 0) {
      ReportScriptError(kErrNoElements, true);
      return -1;
    }
    // CheckedMul fails on int64 overflow. Once the count is too large, the product stops being
    // updated, but the loop keeps checking for non-positive sizes, and those are reported first.
    // For example, sizes 3000 and 2000 give 6,000,000, which is above 4,000,000, so the variable
    // is refused.
    if (!tooMany && (!CheckedMul(count, static_cast<int64_t>(v->mDims[j]), count) || count > kMaxElements))
      tooMany = true;
  }
  if (tooMany) {
    ReportScriptErrorF(kErrTooManyElements, true, static_cast<int32_t>(kMaxElements));
    return -1;
  }
  // Only a successful count reaches mCount, and MakeStorage relies on that.
  v->mCount = count;
  return 0;
}

int AllocateVariableElements(uint32_t id, int64_t n) {
  ScriptVariable* v = Variable(id);
  if (!v) return -1;
  if (n > kMaxElements) {
    ReportScriptErrorF(kErrTooManyElements, true, static_cast<int32_t>(kMaxElements));
    return -1;
  }
  if (n < 0) n = 0;
  FreeStorage(*v, v->mCount);
  // At least one slot is always allocated, so n = 0 still gives non-null storage.
  size_t count = static_cast<size_t>(n ? n : 1);
  switch (v->mType) {
    case qbn::kTypeInt: v->mInts = static_cast<int64_t*>(AllocZeroed(count * sizeof(int64_t))); break;
    case qbn::kTypeFloat: v->mFloats = static_cast<double*>(AllocZeroed(count * sizeof(double))); break;
    case qbn::kTypeString:
      v->mTexts = static_cast<char**>(AllocZeroed(count * sizeof(char*)));
      v->mCaps = static_cast<uint32_t*>(AllocZeroed(count * sizeof(uint32_t)));
      if (!v->mTexts || !v->mCaps) {
        // A count of 0 frees the partial arrays without walking the texts, which are all null
        // here.
        FreeStorage(*v, 0);
        return OutOfMemory();
      }
      break;
    // A variable without a type ends up with its storage freed, nothing allocated and count 0, yet
    // the result is 0.
    default: return 0;
  }
  // This check covers the numeric types, where a failed allocation leaves all three pointers null;
  // mCount is then 0 from FreeStorage.
  if (!v->mInts && !v->mFloats && !v->mTexts) return OutOfMemory();
  v->mCount = n;
  return 0;
}

int ResizeVariableElements(uint32_t id, int64_t n) {
  ScriptVariable* v = Variable(id);
  if (!v) return -1;
  if (n > kMaxElements) {
    ReportScriptErrorF(kErrTooManyElements, true, static_cast<int32_t>(kMaxElements));
    return -1;
  }
  if (n < 0) n = 0;
  const int64_t old = v->mCount;
  // For example, resizing 5 elements to 3 keeps elements 0..2 and frees the texts of 3 and 4.
  // Resizing 5 to 8 keeps 0..4 and adds three zeroed elements.
  const int64_t kept = old < n ? old : n;
  const size_t count = static_cast<size_t>(n ? n : 1);
  // The new blocks are made before anything is freed, so that running out of memory leaves the variable whole.
  switch (v->mType) {
    case qbn::kTypeInt: {
      auto* ints = static_cast<int64_t*>(AllocZeroed(count * sizeof(int64_t)));
      if (!ints) return OutOfMemory();
      if (kept) std::memcpy(ints, v->mInts, static_cast<size_t>(kept) * sizeof(int64_t));
      FreeZeroed(v->mInts);
      v->mInts = ints;
      break;
    }
    case qbn::kTypeFloat: {
      auto* floats = static_cast<double*>(AllocZeroed(count * sizeof(double)));
      if (!floats) return OutOfMemory();
      if (kept) std::memcpy(floats, v->mFloats, static_cast<size_t>(kept) * sizeof(double));
      FreeZeroed(v->mFloats);
      v->mFloats = floats;
      break;
    }
    case qbn::kTypeString: {
      auto* texts = static_cast<char**>(AllocZeroed(count * sizeof(char*)));
      auto* caps = static_cast<uint32_t*>(AllocZeroed(count * sizeof(uint32_t)));
      if (!texts || !caps) {
        FreeZeroed(texts);
        FreeZeroed(caps);
        return OutOfMemory();
      }
      if (kept) {
        // The kept text pointers and capacities move into the new arrays, which now own those
        // blocks. The old arrays are then freed without freeing the blocks.
        std::memcpy(texts, v->mTexts, static_cast<size_t>(kept) * sizeof(char*));
        std::memcpy(caps, v->mCaps, static_cast<size_t>(kept) * sizeof(uint32_t));
      }
      for (int64_t k = kept; k < old; ++k) std::free(v->mTexts[k]);
      FreeZeroed(v->mTexts);
      FreeZeroed(v->mCaps);
      v->mTexts = texts;
      v->mCaps = caps;
      break;
    }
    // A variable without a type is left as it is, count included.
    default: return 0;
  }
  v->mCount = n;
  return 0;
}

void InsertVariableElement(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v || k < 0 || k >= v->mCount) return;
  // For example, with count 4 and k 1, moved is 2: elements 1 and 2 shift to 2 and 3, and the old
  // element 3 is lost. With k = count - 1 nothing moves and element k is only cleared.
  const size_t moved = static_cast<size_t>(v->mCount - 1 - k);
  switch (v->mType) {
    case qbn::kTypeInt:
      std::memmove(v->mInts + k + 1, v->mInts + k, moved * sizeof(int64_t));
      v->mInts[k] = 0;
      break;
    case qbn::kTypeFloat:
      std::memmove(v->mFloats + k + 1, v->mFloats + k, moved * sizeof(double));
      v->mFloats[k] = 0.0;
      break;
    case qbn::kTypeString:
      // The last text is freed first because the move overwrites its pointer.
      std::free(v->mTexts[v->mCount - 1]);
      std::memmove(v->mTexts + k + 1, v->mTexts + k, moved * sizeof(char*));
      std::memmove(v->mCaps + k + 1, v->mCaps + k, moved * sizeof(uint32_t));
      v->mTexts[k] = nullptr;
      v->mCaps[k] = 0;
      break;
    default: break;
  }
}

void DeleteVariableElement(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v || k < 0 || k >= v->mCount) return;
  const int64_t last = v->mCount - 1;
  const size_t moved = static_cast<size_t>(last - k);
  switch (v->mType) {
    case qbn::kTypeInt:
      std::memmove(v->mInts + k, v->mInts + k + 1, moved * sizeof(int64_t));
      v->mInts[last] = 0;
      break;
    case qbn::kTypeFloat:
      std::memmove(v->mFloats + k, v->mFloats + k + 1, moved * sizeof(double));
      v->mFloats[last] = 0.0;
      break;
    case qbn::kTypeString:
      std::free(v->mTexts[k]);
      std::memmove(v->mTexts + k, v->mTexts + k + 1, moved * sizeof(char*));
      std::memmove(v->mCaps + k, v->mCaps + k + 1, moved * sizeof(uint32_t));
      // The last slot is nulled because its pointer now also sits one slot lower; without this the
      // same block would be owned twice.
      v->mTexts[last] = nullptr;
      v->mCaps[last] = 0;
      break;
    default: break;
  }
}

int MakeIntArray(uint32_t id, int64_t value) {
  // Variable() is checked first because MakeStorage indexes the table without a bounds check.
  if (!Variable(id) || MakeStorage(id, qbn::kTypeInt) != 0) return -1;
  ScriptVariable& v = g_VariableTable[id];
  for (int64_t k = 0; k < v.mCount; ++k) v.mInts[k] = value;
  return 0;
}

int MakeFloatArray(uint32_t id, double value) {
  if (!Variable(id) || MakeStorage(id, qbn::kTypeFloat) != 0) return -1;
  ScriptVariable& v = g_VariableTable[id];
  for (int64_t k = 0; k < v.mCount; ++k) v.mFloats[k] = value;
  return 0;
}

int MakeStringArray(uint32_t id, const char* text, uint32_t length) {
  if (!Variable(id) || MakeStorage(id, qbn::kTypeString) != 0) return -1;
  ScriptVariable& v = g_VariableTable[id];
  // New storage is zeroed, so null elements already read as the empty text and nothing needs
  // copying.
  if (length == 0) return 0;  // every element is the empty text
  for (int64_t k = 0; k < v.mCount; ++k)
    if (!SetElementText(v, k, text, length)) return -1;
  return 0;
}

int64_t ReadElementAsInt(uint32_t id, int64_t k) {
  // System ids are answered before the table lookup, so neither the record nor k is checked here
  // for them.
  if (id < qbn::kFirstOrdinaryVariable) return GetSystemVariableInt(id, k);
  ScriptVariable* v = Variable(id);
  if (!v || k < 0 || k >= v->mCount) return 0;
  if (v->mType == qbn::kTypeInt) return v->mInts[k];
  if (v->mType == qbn::kTypeFloat) return DoubleToInt64(v->mFloats[k]);
  // A text or untyped variable reads as 0.
  return 0;
}

double ReadElementAsFloat(uint32_t id, int64_t k) {
  if (id < qbn::kFirstOrdinaryVariable) return GetSystemVariableFloat(id, k);
  ScriptVariable* v = Variable(id);
  if (!v || k < 0 || k >= v->mCount) return 0;
  if (v->mType == qbn::kTypeFloat) return v->mFloats[k];
  if (v->mType == qbn::kTypeInt) return static_cast<double>(v->mInts[k]);
  return 0;
}

namespace {

// The numeric element a store writes, or null: after reporting a text variable (a text and a number do not mix),
// or silently for a missing variable or an element outside it.
ScriptVariable* NumericStoreTarget(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v) return nullptr;
  // The type is checked before the index, so a text variable is reported even when k lies outside
  // it.
  if (v->mType == qbn::kTypeString) {
    ReportScriptError(kErrTextNumberMix, true);
    return nullptr;
  }
  if (k < 0 || k >= v->mCount) return nullptr;
  // An untyped variable is refused without a report.
  if (v->mType != qbn::kTypeInt && v->mType != qbn::kTypeFloat) return nullptr;
  return v;
}

}  // namespace

int StoreVariableNumber(uint32_t id, int64_t k, int64_t value) {
  ScriptVariable* v = NumericStoreTarget(id, k);
  if (!v) return -1;
  if (v->mType == qbn::kTypeInt)
    v->mInts[k] = value;
  else
    v->mFloats[k] = static_cast<double>(value);
  return 0;
}

int StoreVariableFloat(uint32_t id, int64_t k, double value) {
  ScriptVariable* v = NumericStoreTarget(id, k);
  if (!v) return -1;
  if (v->mType == qbn::kTypeInt)
    v->mInts[k] = DoubleToInt64(value);
  else
    v->mFloats[k] = value;
  return 0;
}

int StoreVariableString(uint32_t id, int64_t k, const char* text, uint32_t length) {
  ScriptVariable* v = Variable(id);
  if (!v) return -1;
  // Unlike the numeric stores, the index is checked before the type, so an out-of-range k on a
  // number variable returns -1 without a report.
  if (k < 0 || k >= v->mCount) return -1;
  if (v->mType != qbn::kTypeString) {
    ReportScriptError(kErrTextNumberMix, true);
    return -1;
  }
  return SetElementText(*v, k, text, length) ? 0 : -1;
}

const char* GetVariableText(uint32_t id, int64_t k) {
  ScriptVariable* v = Variable(id);
  if (!v || v->mType != qbn::kTypeString || k < 0 || k >= v->mCount) return nullptr;
  // A system variable's text is computed into a scratch buffer and copied into the element. The
  // returned pointer is therefore element storage, valid until the element is stored again or
  // freed.
  if (id < qbn::kFirstOrdinaryVariable) {
    char* buf = static_cast<char*>(AllocZeroed(kTextBufferSize));
    if (!buf) {
      OutOfMemory();
      return nullptr;
    }
    int32_t n = GetSystemVariableText(id, k, buf);
    bool ok = n >= 0 && SetElementText(*v, k, buf, static_cast<uint32_t>(n));
    FreeZeroed(buf);
    if (!ok) return nullptr;
  }
  // An element that was never set is null, and the result is then a static empty string rather
  // than element storage.
  return v->mTexts[k] ? v->mTexts[k] : "";
}

uint32_t ElementTextLength(const ScriptVariable& v, int64_t k) {
  // k is not range-checked here; a null mTexts or a null element gives 0.
  return v.mTexts && v.mTexts[k] ? static_cast<uint32_t>(std::strlen(v.mTexts[k])) : 0;
}

void UpperCaseText(char* text) {
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
    // 0x81..0x9F and 0xE0..0xFC are Shift-JIS lead bytes. Their trail byte is skipped because it
    // can fall in 'a'..'z' and must not be changed. A lead byte just before the NUL ends the walk.
    if ((*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC)) {
      if (!p[1]) break;
      ++p;
    } else if (*p >= 'a' && *p <= 'z') {
      *p = static_cast<unsigned char>(*p - 32);
    }
  }
}

// Also drops the kept list, so the next test starts with no entries.
void FreeVariablesForTests() {
  FreeVariableTable();
  g_listBytes.clear();
  g_listEntries.clear();
}
