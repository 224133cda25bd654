/*
 * Turns a task's script position into a text token and sets a task back from such a token. The
 * token holds the block, call and loop stacks, the position value, the pc and the file name. After
 * an 8-byte header, each byte is written as two letters from 'a' to 'p', high nibble first, and
 * each word is written most significant byte first. The file name is appended as raw bytes after
 * its length word. Decoding reads and checks the whole token, finds the name in the file list
 * without regard to ASCII case, loads that file, and only then writes to the task.
 */
#include "script/script_position.h"

#include <vector>

#include "core/errors.h"
#include "script/script_errors.h"
#include "script/script_file.h"
#include "script/script_task.h"

namespace {

constexpr char kHeader[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr size_t kMaxFileName = 262;

void PutByte(std::string& out, uint8_t b) {
  // For example, 0x3C is written as 'd' followed by 'm'.
  out += static_cast<char>('a' + (b >> 4));
  out += static_cast<char>('a' + (b & 15));
}
void PutWord(std::string& out, uint32_t w) {
  for (int shift = 24; shift >= 0; shift -= 8) PutByte(out, static_cast<uint8_t>(w >> shift));
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}
  bool Byte(uint8_t& b) {
    if (pos_ + 2 > s_.size()) return false;
    int hi = s_[pos_] - 'a', lo = s_[pos_ + 1] - 'a';
    // Any character outside 'a' to 'p' makes the token invalid.
    if (hi < 0 || hi > 15 || lo < 0 || lo > 15) return false;
    b = static_cast<uint8_t>(hi << 4 | lo);
    pos_ += 2;
    return true;
  }
  bool Word(uint32_t& w) {
    w = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(b)) return false;
      w = w << 8 | b;
    }
    return true;
  }
  // Depths of kMaxNesting or more are rejected, so every stack the token describes fits the task's
  // record arrays.
  bool Depth(uint8_t& d) { return Byte(d) && d < kMaxNesting; }
  bool Raw(size_t n, std::string_view& out) {
    // The count is compared with the remaining length, so a huge n cannot overflow the position.
    if (n > s_.size() - pos_) return false;
    out = s_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  size_t pos() const { return pos_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

// Only ASCII A to Z are folded; every other byte must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Returns 0, the same result as every other failure that reports; only a missing task or an empty
// token gives -1.
int32_t Damaged() {
  ReportScriptError(kErrPositionToken, true);
  return 0;
}

}  // namespace

// A task with empty stacks and a five-byte name gives 8 + 3×2 + 3×8 + 5 = 43 characters. A missing
// record is written as zeros, so every record keeps its fixed length.
std::string EncodeScriptPosition(const ScriptTask& t) {
  std::string out(kHeader, sizeof kHeader);
  out.reserve(64);
  PutByte(out, static_cast<uint8_t>(t.mBlockDepth));
  for (int i = 0; i < t.mBlockDepth; ++i) {
    const BlockRecord* b = t.mBlocks[i];
    PutByte(out, b ? b->loopDepth : 0);
    PutWord(out, b ? b->start : 0);
    PutWord(out, b ? b->end : 0);
  }
  PutByte(out, static_cast<uint8_t>(t.mCallDepth));
  for (int i = 0; i < t.mCallDepth; ++i) {
    const CallFrame* c = t.mCalls[i];
    PutByte(out, c ? c->blockDepth : 0);
    PutByte(out, c ? c->loopDepth : 0);
    PutWord(out, c ? c->returnPc : 0);
    PutWord(out, c ? c->file : 0);
  }
  PutByte(out, static_cast<uint8_t>(t.mLoopDepth));
  for (int i = 0; i < t.mLoopDepth; ++i) {
    const LoopRecord* l = t.mLoops[i];
    PutByte(out, l ? l->blockDepth : 0);
    PutWord(out, l ? l->start : 0);
    PutWord(out, l ? l->end : 0);
    PutWord(out, l ? static_cast<uint32_t>(l->counter) : 0);
    PutWord(out, l ? static_cast<uint32_t>(l->limit) : 0);
  }
  PutWord(out, t.mPositionValue);
  PutWord(out, t.mPc);
  // A file number outside the list is written as an empty name.
  const std::string& name =
      g_ScriptFileNames && t.mFileNumber < g_ScriptFileCount ? g_ScriptFileNames[t.mFileNumber] : std::string();
  PutWord(out, static_cast<uint32_t>(name.size()));
  // The name is copied as raw bytes, not as letters; its length word tells the decoder how many
  // bytes to take.
  out += name;
  return out;
}

int32_t DecodeScriptPosition(std::string_view token, ScriptTask* task, const char* command) {
  if (!task || token.empty()) return -1;
  if (token.size() < sizeof kHeader || token.substr(0, sizeof kHeader) != std::string_view(kHeader, sizeof kHeader))
    return Damaged();
  Reader r(token);
  r.Skip(sizeof kHeader);
  // Everything is read and checked first; the task changes only when the whole token is valid.
  uint8_t blockDepth, callDepth, loopDepth;
  std::vector<BlockRecord> blocks;
  std::vector<CallFrame> calls;
  std::vector<LoopRecord> loops;
  if (!r.Depth(blockDepth)) return Damaged();
  for (int i = 0; i < blockDepth; ++i) {
    BlockRecord b;
    if (!r.Depth(b.loopDepth) || !r.Word(b.start) || !r.Word(b.end)) return Damaged();
    blocks.push_back(b);
  }
  if (!r.Depth(callDepth)) return Damaged();
  calls.resize(callDepth);
  for (CallFrame& c : calls) {
    uint32_t file;
    // The file number of a return must name a listed file.
    if (!r.Depth(c.blockDepth) || !r.Depth(c.loopDepth) || !r.Word(c.returnPc) || !r.Word(file) ||
        file >= g_ScriptFileCount)
      return Damaged();
    c.file = static_cast<uint16_t>(file);
  }
  if (!r.Depth(loopDepth)) return Damaged();
  for (int i = 0; i < loopDepth; ++i) {
    LoopRecord l;
    uint32_t counter, limit;
    if (!r.Depth(l.blockDepth) || !r.Word(l.start) || !r.Word(l.end) || !r.Word(counter) || !r.Word(limit))
      return Damaged();
    l.counter = static_cast<int32_t>(counter);
    l.limit = static_cast<int32_t>(limit);
    loops.push_back(l);
  }
  uint32_t positionValue, pc, nameLength;
  std::string_view name;
  // The token may go on after the name; the return value tells the caller how far it was read.
  if (!r.Word(positionValue) || !r.Word(pc) || !r.Word(nameLength) || !r.Raw(nameLength, name)) return Damaged();
  // A depth kept in a record is one the task returns to (a return, a loop's end, a block's exit): it must not lie
  // beyond the records the token makes, or the task would later run on records that do not exist.
  for (const BlockRecord& b : blocks)
    if (b.loopDepth > loopDepth) return Damaged();
  for (const CallFrame& c : calls)
    if (c.blockDepth > blockDepth || c.loopDepth > loopDepth) return Damaged();
  for (const LoopRecord& l : loops)
    if (l.blockDepth > blockDepth) return Damaged();
  // The name is cut to kMaxFileName bytes before the lookup.
  name = name.substr(0, kMaxFileName);
  int32_t file = -1;
  for (uint32_t i = 0; g_ScriptFileNames && i < g_ScriptFileCount; ++i) {
    if (EqualNoCase(g_ScriptFileNames[i], name)) {
      file = static_cast<int32_t>(i);
      break;
    }
  }
  if (file < 0) {
    ReportScriptErrorF(kErrPositionFile, true, command, std::string(name));
    return 0;
  }
  // A file that fails to load gives 0; LoadScriptFile has already reported the failure.
  if (LoadScriptFile(static_cast<uint32_t>(file)) != 0) return 0;
  const ScriptFile* target = g_ScriptFileTable[file];
  // The pc is checked against the file it will run in.
  if (pc >= target->mCommandCount) return Damaged();
  // Every record the token needs is made ready before any field of the task is written.
  for (int i = 0; i < blockDepth; ++i)
    if (!EnsureBlockRecord(*task, i)) return 0;
  for (int i = 0; i <= callDepth; ++i)
    if (!EnsureCallFrame(*task, i)) return 0;
  for (int i = 0; i < loopDepth; ++i)
    if (!EnsureLoopRecord(*task, i)) return 0;
  for (int i = 0; i < blockDepth; ++i) *task->mBlocks[i] = blocks[i];
  // Only the four encoded fields are copied; any other field of the task's frame keeps its value.
  for (int i = 0; i < callDepth; ++i) {
    CallFrame& c = *task->mCalls[i];
    c.blockDepth = calls[i].blockDepth;
    c.loopDepth = calls[i].loopDepth;
    c.returnPc = calls[i].returnPc;
    c.file = calls[i].file;
  }
  for (int i = 0; i < loopDepth; ++i) *task->mLoops[i] = loops[i];
  task->mBlockDepth = static_cast<int8_t>(blockDepth);
  task->mCallDepth = static_cast<int8_t>(callDepth);
  task->mLoopDepth = static_cast<int8_t>(loopDepth);
  task->mPositionValue = positionValue;
  task->mPc = pc;
  task->mFile = target;
  task->mFileNumber = static_cast<uint16_t>(file);
  // Returns the number of token bytes consumed, which is more than zero for a valid token.
  return static_cast<int32_t>(r.pos());
}
