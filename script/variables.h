// Script variables: one record per variable id (0..V); every variable is an array (a scalar has one element). Ids
// below 1000 are system variables whose values are computed from engine state; their records carry the type and
// the sizes that the variable list gives them.
#pragma once

#include <cstdint>
#include <span>

#include "script/compiled_format.h"

constexpr int64_t kMaxElements = 4000000;

struct ScriptVariable {
  uint8_t mKind = 0;
  uint8_t mType = 0;  // 0 none yet, 1 integer, 2 float, 3 string
  int8_t mDimCount = 0;
  int32_t mDims[qbn::kMaxDimensions] = {};
  int64_t mCount = 0;
  int64_t* mInts = nullptr;
  double* mFloats = nullptr;
  char** mTexts = nullptr;  // each element a heap block of mCaps[k] bytes (null: the empty text)
  uint32_t* mCaps = nullptr;
};

extern ScriptVariable* g_VariableTable;  // g_VariableCount records
extern uint32_t g_VariableCount;

// The variable of an id, or null when the id is outside the table.
inline ScriptVariable* Variable(uint64_t id) { return id < g_VariableCount ? &g_VariableTable[id] : nullptr; }

// Makes the table of `count` zeroed records (freeing an earlier one). 0, or -1 after reporting 100010.
int AllocVariableTable(uint32_t count);
void FreeVariableTable();

// The variable list qvbin\qvv.qbn: kept in memory; InitScriptVariables walks it.
int LoadVariableList();
// Keeps a copy of a variable list held in memory; -1 after a report when it is damaged.
int SetVariableList(std::span<const uint8_t> file);
// Creates the variables of the list: file -1 the program-wide ones (scope 1 and 3), else the scope-2 ones of that
// file. 0, or -1 after a report.
int InitScriptVariables(int32_t file);
// Re-creates the scope-1 entries whose kind is selected in the mask of their type (bit kind - 1).
int ResetGlobalVariables(uint32_t intMask, uint32_t floatMask, uint32_t stringMask);

// The element count of the variable's sizes: 0, or -1 after 101100 / 101110.
int ComputeArrayElementCount(uint32_t id);
// Give the variable its type, count its elements, free its old storage and set every element. 0 or -1.
int MakeIntArray(uint32_t id, int64_t value);
int MakeFloatArray(uint32_t id, double value);
int MakeStringArray(uint32_t id, const char* text, uint32_t length);

// Makes storage for n elements of the variable's type (its old storage freed; elements 0, 0.0 or the empty text)
// and sets the element count to n. 0, or -1 after reporting 100010 (or 101100 above 4,000,000 elements).
int AllocateVariableElements(uint32_t id, int64_t n);

// Resizes the storage of a variable to n elements by its type, keeping elements 0..min(old, n)-1 (new ones 0, 0.0
// or the empty text; the texts of dropped elements are freed); the element count becomes n. 0, or -1 after
// reporting 101100 (above 4,000,000) or 100010, the old storage kept either way.
int ResizeVariableElements(uint32_t id, int64_t n);
// Insert and delete inside the element storage without changing its size: insert moves k..count-2 up by one (the
// last element is dropped) and clears k; delete moves k+1..count-1 down by one and clears the last. Texts move as
// their blocks. k must lie in 0..count-1.
void InsertVariableElement(uint32_t id, int64_t k);
void DeleteVariableElement(uint32_t id, int64_t k);

// Element reads of ordinary variables: 0 outside 0..count-1 or for a variable of another type. System variables
// (ids below 1000) are computed.
int64_t ReadElementAsInt(uint32_t id, int64_t k);
double ReadElementAsFloat(uint32_t id, int64_t k);
// Stores: 0, or -1 when k is outside the variable (nothing stored). A string variable reports 101140 (fatal, -1).
int StoreVariableNumber(uint32_t id, int64_t k, int64_t value);
int StoreVariableFloat(uint32_t id, int64_t k, double value);
// A text into a string element (grown to the text's length + 1 when needed): 0, -1 outside; a number variable
// reports 101140.
int StoreVariableString(uint32_t id, int64_t k, const char* text, uint32_t length);
// The element's text (NUL-terminated), or null outside the variable or for a variable that is not a string. For a
// system variable the text is computed into the element first.
const char* GetVariableText(uint32_t id, int64_t k);
// The length of a string element's text.
uint32_t ElementTextLength(const ScriptVariable& v, int64_t k);
// Upper-cases ASCII letters in place, leaving double-byte characters alone.
void UpperCaseText(char* text);

// Frees every variable (tests).
void FreeVariablesForTests();
