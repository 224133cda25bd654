/*
 * Reads and writes the engine's system variables by numeric id, where k is an index, a key code or
 * a packed reference to another variable. Integer reads cover key hold and press counters and key
 * codes selected by id range, time and clocks, memory, window and input state, and the current
 * call level's parameters and results. Float and text reads handle their own ids; any other id
 * read as a float falls back to the integer read. Stores accept only a few ids and report every
 * other one, and the call-level values always come from the current task's frame at its call
 * depth.
 */
#include "script/system_variables.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/checked_int.h"
#include "base/sjis.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "platform/clock.h"
#include "script/assign_ops.h"
#include "script/command_list.h"
#include "script/engine_config.h"
#include "script/expression.h"
#include "script/game_clocks.h"
#include "script/message_text.h"
#include "script/scheduler.h"
#include "script/script_errors.h"
#include "script/script_task.h"
#include "script/variables.h"

// Filled from the script table header and read back through id 124.
uint32_t g_ScriptTableValue = 0;
SystemVariableStandIns g_SystemStandIns;

namespace {

// The call frame that holds the parameters of the current call level, and the results returned to it.
CallFrame* CurrentFrame() {
  ScriptTask* t = g_CurrentTask;
  // No task, or a call depth outside 0..63, gives null; every use below then reads 0 or skips the
  // store.
  if (!t || t->mCallDepth < 0 || t->mCallDepth >= kMaxNesting) return nullptr;
  return t->mCalls[t->mCallDepth];
}

bool ParamIndex(int64_t k) { return k >= 0 && k < static_cast<int64_t>(qbn::kMaxCallParams); }

// Physical memory from the system (FIXME: the platform layer has no memory query yet).
int64_t MemoryFact(int which) {
  // Case 5 returns total bytes, case 7 returns free bytes, and any other case returns the
  // percentage in use; for example, 8 GiB total with 2 GiB free gives 100 - 25 = 75.
  long pages = sysconf(_SC_PHYS_PAGES), avail = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  int64_t total = static_cast<int64_t>(pages) * size;
  int64_t free = avail > 0 ? static_cast<int64_t>(avail) * size : 0;
  if (which == 5) return total;
  if (which == 7) return free;
  return total ? 100 - free * 100 / total : 0;
}

// k = 0: the system's millisecond clock; 1..4: the game clocks.
int64_t GameClock(int64_t k) {
  // An index outside 0..4 reads 0; clocks 1..4 are game clocks 0..3 read under the main lock.
  if (k < 0 || k > 4) return 0;
  const uint32_t now = plat::TimeGetTime();
  if (k == 0) return now;
  ScopedLock lock(g_MainLock);
  return GameClockValue(static_cast<int>(k - 1), now);
}

int64_t LocalTimeField(int64_t k) {
  if (k >= 8 && k <= 15) {
    // The start-up time is kept as year, month, weekday, day, hour, minute, second, millisecond.
    static const int kStartIndex[8] = {0, 1, 3, 2, 4, 5, 6, 7};
    return g_StartTime[kStartIndex[k - 8]];
  }
  // Indexes 0..7 read the live local time; millisecond precision comes from the nanoseconds of
  // clock_gettime.
  if (k < 0 || k > 7) return 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::time_t now = ts.tv_sec;
  std::tm t{};
  localtime_r(&now, &t);
  switch (k) {
    case 0: return t.tm_year + 1900;
    case 1: return t.tm_mon + 1;
    case 2: return t.tm_mday;
    case 3: return t.tm_wday;
    case 4: return t.tm_hour;
    case 5: return t.tm_min;
    case 6: return t.tm_sec;
    default: return ts.tv_nsec / 1000000;
  }
}

inline bool KeyCodeValid(int64_t code) { return code >= 0 && code < kKeyCount; }
int64_t JoystickDirectionCode(uint32_t id, uint32_t base, int64_t joystick) {
  // id - base picks one of four directions; for example, id 278 with k = 1 gives kJoystickKeyBase
  // + kKeysPerJoystick + 2.
  return kJoystickKeyBase + kKeysPerJoystick * joystick + (id - base);
}
// k counts buttons across joysticks, 32 per joystick, placed after the four direction codes; k =
// 33 gives joystick 1, button 1, which is kJoystickKeyBase + kKeysPerJoystick + 5.
int64_t JoystickButtonCode(int64_t k) { return kJoystickKeyBase + kKeysPerJoystick * (k / 32) + 4 + k % 32; }
// Codes outside 0..kKeyCount - 1 read 0 instead of indexing the counters.
int64_t HoldCount(int64_t code) { return KeyCodeValid(code) ? g_KeyHoldCount[code] : 0; }
int64_t PressCount(int64_t code) { return KeyCodeValid(code) ? static_cast<int64_t>(g_KeyPressCount[code]) : 0; }

// A hold counter is written only in its own direction: negative while the key is up, positive while it is down.
void StoreHoldCount(int64_t code, uint8_t op, int64_t value) {
  if (!KeyCodeValid(code)) return;
  int64_t v = ApplyAssignOp(op, g_KeyHoldCount[code], value);
  bool down = g_KeyEdgeState[code] == 2;
  // A result of the wrong sign becomes 0: with the key up, storing -5 keeps -5 but storing 3 gives
  // 0.
  g_KeyHoldCount[code] = ((!down && v < 0) || (down && v > 0)) ? v : 0;
}

int32_t CopyText(char* out, const char* text, size_t length) {
  // The copy is cut at a Shift JIS character boundary so that at most kTextBufferSize - 1 bytes
  // are copied plus the terminator; the byte count is returned.
  size_t n = SjisCutLength(std::string_view(text, length), kTextBufferSize - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
  return static_cast<int32_t>(n);
}
int32_t CopyText(char* out, const std::string& s) { return CopyText(out, s.data(), s.size()); }

// The other variable of a packed reference (id in the high 32 bits, element in the low 32 bits).
ScriptVariable* OtherVariable(int64_t ref, int64_t& element) {
  // For example, ref 0x0000000500000002 gives id 5 and element 2; ids below the first ordinary
  // variable give null.
  uint32_t id = static_cast<uint32_t>(static_cast<uint64_t>(ref) >> 32);
  element = static_cast<uint32_t>(ref);
  if (id < qbn::kFirstOrdinaryVariable) return nullptr;
  return Variable(id);
}

}  // namespace

int64_t GetSystemVariableInt(uint32_t id, int64_t k) {
  // These id ranges index g_KeyTable from 0; for example, id 150 reads the hold count of
  // g_KeyTable[3], and ids 415..542 give the key code itself.
  if (id >= 147 && id <= 275) return HoldCount(g_KeyTable[id - 147]);
  if (id >= 281 && id <= 408) return PressCount(g_KeyTable[id - 281]);
  if (id >= 415 && id <= 542) return g_KeyTable[id - 415];
  // These three ranges use k to choose the joystick.
  if (id >= 276 && id <= 279) return HoldCount(JoystickDirectionCode(id, 276, k));
  if (id >= 410 && id <= 413) return PressCount(JoystickDirectionCode(id, 410, k));
  if (id >= 543 && id <= 546) return JoystickDirectionCode(id, 543, k);
  // Fetched once for all the cases below; it may be null.
  CallFrame* frame = CurrentFrame();
  switch (id) {
    case 0: return LocalTimeField(k);
    case 1: return GameClock(k);
    case 2: return g_OsVersion;
    case 3: return 0;  // no DirectX release is ever found here
    case 4: return g_SoundMode ? 1 : 0;
    case 5:
    case 6:
    case 7: return MemoryFact(static_cast<int>(id));
    case 9: return g_FolderNotWritable;
    case 11: return g_DebugMode;
    case 13: return g_CommandLineCount;
    case 15: return g_DroppedFileCount;
    case 48: {
      ScriptTask* t = g_CurrentTask;
      // The innermost loop's counter is at depth - 1; outside any loop the result is 0.
      return t && t->mLoopDepth > 0 && t->mLoops[t->mLoopDepth - 1] ? t->mLoops[t->mLoopDepth - 1]->counter : 0;
    }
    case 49: return 999;
    case 50: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      return v ? ReadElementAsInt(static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32), element) : 0;
    }
    // A slot at or beyond the given count reads 0, whatever the array holds there.
    case 53: return frame && ParamIndex(k) && k < frame->params.intCount ? frame->params.ints[k] : 0;
    case 56:
      return frame && ParamIndex(k) &&
             (frame->params.intGiven[k] || frame->params.floatGiven[k] || frame->params.textGiven[k]);
    case 57: return frame && ParamIndex(k) && frame->params.intGiven[k];
    case 58: return frame && ParamIndex(k) && frame->params.floatGiven[k];
    case 59: return frame && ParamIndex(k) && frame->params.textGiven[k];
    case 60: return frame && ParamIndex(k) && k < frame->results.intCount ? frame->results.ints[k] : 0;
    case 63:
      return frame && ParamIndex(k) &&
             (frame->results.intGiven[k] || frame->results.floatGiven[k] || frame->results.textGiven[k]);
    case 64: return frame && ParamIndex(k) && frame->results.intGiven[k];
    case 65: return frame && ParamIndex(k) && frame->results.floatGiven[k];
    case 66: return frame && ParamIndex(k) && frame->results.textGiven[k];
    case 67: return g_CurrentTask && k >= 0 && k < kThreadParams ? g_CurrentTask->mThreadInts[k] : 0;
    case 70: {
      // Reads the type of variable k; system ids and unknown ids give 0.
      ScriptVariable* v = k >= qbn::kFirstOrdinaryVariable ? Variable(static_cast<uint64_t>(k)) : nullptr;
      return v ? v->mType : 0;
    }
    case 108: return 500;
    case 109: return static_cast<int64_t>(g_FrameCounter);
    case 110: return static_cast<int64_t>(g_StepCounter);
    case 111: return GameClock(1);
    case 112: return g_SaveLocationMode;
    case 113:
      StartPendingGpuEntry();  // whether the GPU is used is known only once it has started
      return g_UseD3D;
    case 114: return g_DesktopBitsPerPixel;
    case 115: return g_DesktopWidth;
    case 116: return g_DesktopHeight;
    case 117: return g_WindowNoteMinimize;
    case 118: return g_WindowNoteMaximize;
    case 119: return g_CloseRequested;
    case 120: return g_WindowNoteDoubleClick;
    case 121: return static_cast<int32_t>(g_SettingsDwords[10]);
    case 124: return g_ScriptTableValue;
    case 126: return TaskRoot() ? TaskRoot()->mChildCount : 0;
    case 132: return g_LastCommandId;
    case 133:
    // Ids 133 and 134 both read window 0, and ids 135..137 read windows 1..3 (id - 134); ids
    // 138..142 follow the same pattern for Y.
    case 134: return g_Windows[0] ? g_Windows[0]->mCursorX : 0;
    case 135:
    case 136:
    case 137: return g_Windows[id - 134] ? g_Windows[id - 134]->mCursorX : 0;
    case 138:
    case 139: return g_Windows[0] ? g_Windows[0]->mCursorY : 0;
    case 140:
    case 141:
    case 142: return g_Windows[id - 139] ? g_Windows[id - 139]->mCursorY : 0;
    // Here k is a key code itself; 0 and negative codes read 0.
    case 144: return k >= 1 ? HoldCount(k) : 0;
    case 145: return g_SystemStandIns.lastKeyCode;
    case 146: return g_LastMouseButton;
    case 280: return k >= 0 ? HoldCount(JoystickButtonCode(k)) : 0;
    case 414: return k >= 0 ? PressCount(JoystickButtonCode(k)) : 0;
    case 547: return k >= 0 ? 388 + kKeysPerJoystick * (k / 32) + k % 32 : 0;
    default: return 0;
  }
}

double GetSystemVariableFloat(uint32_t id, int64_t k) {
  CallFrame* frame = CurrentFrame();
  switch (id) {
    case 10: return 3.141592653589793;
    case 51: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      uint32_t other = static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32);
      if (!v) return 0;
      // The read is the evaluation's last reference, so that an assignment through it reaches the element.
      g_LastRef.id = other;
      g_LastRef.element = element;
      return ReadElementAsFloat(other, element);
    }
    case 54: return frame && ParamIndex(k) && k < frame->params.floatCount ? frame->params.floats[k] : 0;
    case 61: return frame && ParamIndex(k) && k < frame->results.floatCount ? frame->results.floats[k] : 0;
    case 68: return g_CurrentTask && k >= 0 && k < kThreadParams ? g_CurrentTask->mThreadFloats[k] : 0;
    // Every integer-only id is also readable as a float through this fallback.
    default: return static_cast<double>(GetSystemVariableInt(id, k));
  }
}

int32_t GetSystemVariableText(uint32_t id, int64_t k, char* out) {
  // The output is empty on every path that copies nothing, including the range error of case 14.
  out[0] = 0;
  CallFrame* frame = CurrentFrame();
  switch (id) {
    case 12: return k >= 0 && k < kCommandLineSlots ? CopyText(out, g_CommandLineArgs[k]) : 0;
    case 14: {
      // The list belongs to the window procedure's thread as well: read under the main lock.
      ScopedLock lock(g_MainLock);
      // The count can be written by scripts (id 15), so it is capped by the list's real size
      // before indexing.
      int64_t count = std::min<int64_t>(g_DroppedFileCount, static_cast<int64_t>(g_DroppedFiles.size()));
      if (k < 0 || k >= count) {
        ReportScriptError(kErrIndexOutOfRange, true);
        return -1;
      }
      return CopyText(out, g_DroppedFiles[k]);
    }
    case 52: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      if (!v) return 0;
      const char* text = GetVariableText(static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32), element);
      return text ? CopyText(out, text, std::strlen(text)) : 0;
    }
    case 55: return frame && ParamIndex(k) && k < frame->params.textCount ? CopyText(out, frame->params.texts[k]) : 0;
    case 62: return frame && ParamIndex(k) && k < frame->results.textCount ? CopyText(out, frame->results.texts[k]) : 0;
    case 69: return g_CurrentTask && k >= 0 && k < kThreadParams ? CopyText(out, g_CurrentTask->mThreadTexts[k]) : 0;
    case 103: return CopyText(out, g_ProgramFolder, std::strlen(g_ProgramFolder));
    case 104: return CopyText(out, g_WritableFolder);
    case 105: return CopyText(out, g_SaveFolder);
    case 106: return CopyText(out, g_SaveFolderAlt1);
    case 107: return CopyText(out, g_SaveFolderAlt2);
    case 122: return CopyText(out, g_TextRecord.text, static_cast<size_t>(g_TextRecord.length));
    case 123: return CopyText(out, g_TextRecord.widths, static_cast<size_t>(g_TextRecord.widthCount));
    case 125: {
      ObjectNode* n = g_CurrentTaskNode;
      // The name is copied by its stored length instead of up to a terminator.
      return n ? CopyText(out, n->mName ? n->mName : "", n->mNameLength) : 0;
    }
    case 127:
      // k is cut to one byte, giving a one-character text.
      out[0] = static_cast<char>(k);
      out[1] = 0;
      return 1;
    case 128: return CopyText(out, g_CurrentObjectPaths[kKindCg]);
    case 129: return CopyText(out, g_CurrentObjectPaths[kKindSound]);
    case 130: return CopyText(out, g_CurrentObjectPaths[kKindTask]);
    case 131: return CopyText(out, g_CurrentObjectPaths[kKindMenu]);
    default: return 0;
  }
}

int StoreSystemVariableInt(uint32_t id, int64_t k, uint8_t op, int64_t value) {
  // Among the key ranges only hold counts can be written; press counts and key codes reach the
  // default case and are reported.
  if (id >= 147 && id <= 275) {
    StoreHoldCount(g_KeyTable[id - 147], op, value);
    return 0;
  }
  CallFrame* frame = CurrentFrame();
  switch (id) {
    case 15: {
      ScopedLock lock(g_MainLock);
      // The assigned result is clamped to the 32-bit range of the count.
      g_DroppedFileCount = ClampToI32(ApplyAssignOp(op, g_DroppedFileCount, value));
      return 0;
    }
    case 117: g_WindowNoteMinimize = static_cast<uint8_t>(ApplyAssignOp(op, g_WindowNoteMinimize, value)); return 0;
    case 118: g_WindowNoteMaximize = static_cast<uint8_t>(ApplyAssignOp(op, g_WindowNoteMaximize, value)); return 0;
    case 119: g_CloseRequested = static_cast<uint8_t>(ApplyAssignOp(op, g_CloseRequested, value)); return 0;
    case 120:
      g_WindowNoteDoubleClick = static_cast<uint8_t>(ApplyAssignOp(op, g_WindowNoteDoubleClick, value));
      return 0;
    case 132: g_LastCommandId = ClampToI32(ApplyAssignOp(op, g_LastCommandId, value)); return 0;
    case 144:
      if (k >= 1) StoreHoldCount(k, op, value);
      return 0;
    case 145: g_SystemStandIns.lastKeyCode = ApplyAssignOp(op, g_SystemStandIns.lastKeyCode, value); return 0;
    case 146: g_LastMouseButton = static_cast<uint8_t>(ApplyAssignOp(op, g_LastMouseButton, value)); return 0;
    case 50: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      if (!v || v->mType != qbn::kTypeInt) {
        ReportScriptError(kErrOtherVariableType, true);
        return -1;
      }
      // The store goes through the assignment-operator table entry for op, using the referenced id
      // and element.
      g_AssignOpTable.ints[op](static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32), element, value);
      return 0;
    }
    case 53:
      if (frame && ParamIndex(k)) frame->params.ints[k] = ApplyAssignOp(op, frame->params.ints[k], value);
      return 0;
    default: ReportScriptError(kErrSystemVariableNoStore, true); return -1;
  }
}

int StoreSystemVariableFloat(uint32_t id, int64_t k, uint8_t op, double value) {
  CallFrame* frame = CurrentFrame();
  switch (id) {
    case 51: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      if (!v || v->mType != qbn::kTypeFloat) {
        ReportScriptError(kErrOtherVariableType, true);
        return -1;
      }
      g_AssignOpTable.floats[op](static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32), element, value);
      return 0;
    }
    case 54:
      // Ops 0..4 are assign, add, subtract, multiply and divide; a larger op stores nothing, and
      // dividing by zero leaves the value as it was.
      if (frame && ParamIndex(k) && op <= 4) {
        double& p = frame->params.floats[k];
        switch (op) {
          case 0: p = value; break;
          case 1: p += value; break;
          case 2: p -= value; break;
          case 3: p *= value; break;
          default:
            if (value != 0.0) p /= value;
            break;
        }
      }
      return 0;
    default: ReportScriptError(kErrSystemVariableNoStore, true); return -1;
  }
}

int StoreSystemVariableText(uint32_t id, int64_t k, uint8_t op, const char* text, uint32_t length) {
  // Texts allow only op 0 (assign) and op 1 (append); any other op would apply arithmetic to a
  // text.
  if (op > 1) {
    ReportScriptError(kErrTextNumberMix, true);
    return -1;
  }
  // An append that would make the text reach kTextBufferSize bytes is dropped without a report.
  auto setOrAppend = [&](std::string& s) {
    if (op == 0)
      s.assign(text, length);
    else if (s.size() + length < kTextBufferSize)
      s.append(text, length);
  };
  switch (id) {
    case 52: {
      int64_t element;
      ScriptVariable* v = OtherVariable(k, element);
      uint32_t other = static_cast<uint32_t>(static_cast<uint64_t>(k) >> 32);
      if (!v || v->mType != qbn::kTypeString) {
        ReportScriptError(kErrOtherVariableType, true);
        return -1;
      }
      // An element outside the variable's range stores nothing and still returns 0.
      if (element < 0 || element >= v->mCount) return 0;
      if (op == 0) return StoreVariableString(other, element, text, length) == 0 ? 0 : -1;
      uint32_t have = ElementTextLength(*v, element);
      // The same length limit applies to appending to another variable: a join that would reach
      // kTextBufferSize is dropped.
      if (have + length >= kTextBufferSize) return 0;
      std::string joined = std::string(v->mTexts[element] ? v->mTexts[element] : "", have) + std::string(text, length);
      return StoreVariableString(other, element, joined.data(), static_cast<uint32_t>(joined.size())) == 0 ? 0 : -1;
    }
    case 122:
    case 123: {
      // The current record is copied, edited, and then handed back; id - 122 picks buffer 0 for
      // the text and buffer 1 for the widths.
      std::string s = id == 122 ? std::string(g_TextRecord.text, g_TextRecord.length)
                                : std::string(g_TextRecord.widths, g_TextRecord.widthCount);
      setOrAppend(s);
      SetMessageBuffer(id - 122, s.c_str());
      return 0;
    }
    case 128:
    case 131: {
      // A current object path never exceeds the longest path an object may have.
      std::string& path = g_CurrentObjectPaths[id == 128 ? kKindCg : kKindMenu];
      setOrAppend(path);
      // The cut falls on a Shift JIS character boundary, so a multibyte character is never split.
      path.resize(SjisCutLength(path, kObjectPathMax));
      return 0;
    }
    default: ReportScriptError(kErrSystemVariableNoStore, true); return -1;
  }
}
