/*
 * Turns script source texts into an AssembledGame, then into the set of game files.
 * AssembleScripts first puts the reference system variables in the variable list, then runs one
 * Assembler over every file in order; that one Assembler keeps variable ids, variable types and
 * label names across all the files. Each line has its comment stripped, is trimmed and is
 * dispatched by its first word to a method that appends commands and expression bytes to the
 * current file's CompiledScript. Block and loop commands carry target records whose length fields
 * are filled in with command indexes when the matching elif, else or end line arrives.
 * WriteGameFiles serializes the tables and one file per script, and AssembleGame chains the two
 * steps.
 */
#include "tools/qvmake/assembler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "files/format_keys.h"
#include "tools/qvmake/command_list.h"
#include "tools/qvmake/expr_compiler.h"

// Linear search that returns the first entry whose path matches, or nullptr when there is none.
const std::vector<uint8_t>* GameFiles::Find(const std::string& path) const {
  for (const auto& f : files)
    if (f.first == path) return &f.second;
  return nullptr;
}
std::vector<uint8_t>* GameFiles::Find(const std::string& path) {
  for (auto& f : files)
    if (f.first == path) return &f.second;
  return nullptr;
}

namespace {

struct VarInfo {
  uint32_t id;
  uint8_t type;
};

// A record whose length field receives a command index once it is known.
struct Patch {
  // The index of the command in script_.commands; `arg` is the index of the record within that
  // command's args.
  size_t command;
  size_t arg;
};

// Tracks one open if or block. `end` is filled in at endif or endblock. `alt` is the false-target
// of the latest condition (the if's own or an elif's) and is filled in by the next elif or else.
// Once elseSeen is set, any further elif or else is rejected.
struct OpenBlock {
  size_t beginCommand;
  bool isIf;
  bool hasAlt = false;  // an alternative target waits for the next alternative
  Patch alt{};
  Patch end{};
  bool elseSeen = false;
};

// Only spaces, tabs and carriage returns are removed; newlines never reach here because File
// splits the text on them.
std::string Trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// A byte in these ranges starts a two-byte character. Callers skip the byte after it, so a second
// byte that equals a quote, ';', '/' or ',' is not read as one.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The line without its comment (';' or "//" outside quotes).
std::string StripComment(const std::string& line) {
  // Holds the quote character that opened the current literal; inside a literal only the matching
  // close is looked for. Example: `x = "a;b" ; note` gives `x = "a;b" `. An unclosed quote keeps
  // the rest of the line.
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (IsLead(c)) {
      ++i;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = static_cast<char>(c);
    } else if (c == ';' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) {
      return line.substr(0, i);
    }
  }
  return line;
}

// Splits at top-level commas (outside parentheses and quotes).
std::vector<std::string> SplitTopLevel(const std::string& s) {
  // Example: `a, f(b, c), 'x,y'` gives three parts: "a", "f(b, c)" and "'x,y'". Each part is
  // trimmed.
  std::vector<std::string> parts;
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsLead(c)) {
      ++i;
      continue;
    }
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'')
      quote = static_cast<char>(c);
    else if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (c == ',' && depth == 0) {
      parts.push_back(Trim(std::string_view(s).substr(start, i - start)));
      start = i + 1;
    }
  }
  std::string last = Trim(std::string_view(s).substr(start));
  // Empty input yields no parts, but "a," yields "a" and "". Arguments later rejects the empty
  // part.
  if (!last.empty() || !parts.empty()) parts.push_back(last);
  return parts;
}

// The length of a leading variable reference ("name", "name(...)", "@name", "$15(...)"), or 0.
size_t ReferenceLength(const std::string& s) {
  // An optional '@' and then an optional '$' come before the name. The name's characters are
  // letters, digits, '_', '.' or a two-byte character.
  size_t i = 0;
  if (i < s.size() && s[i] == '@') ++i;
  if (i < s.size() && s[i] == '$') ++i;
  size_t nameStart = i;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isalnum(c) || c == '_' || c == '.')
      ++i;
    else if (IsLead(c) && i + 1 < s.size())
      i += 2;
    else
      break;
  }
  if (i == nameStart) return 0;
  // After the name, a '(' is followed to its matching ')', skipping quoted text. Example:
  // "x(1,(2)) = 3" gives 8. If the parentheses are not balanced, the result is 0.
  if (i < s.size() && s[i] == '(') {
    int depth = 0;
    char quote = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'')
        quote = c;
      else if (c == '(')
        ++depth;
      else if (c == ')' && --depth == 0)
        return i + 1;
    }
    return 0;
  }
  return i;
}

// Assignment operators, longest first: the operator byte of the target record.
struct AssignOp {
  const char* text;
  uint8_t code;
};
// "=" comes last so that two-character operators are matched before the bare "=".
const AssignOp kAssignOps[] = {{"+=", 1}, {"-=", 2}, {"*=", 3}, {"/=", 4}, {"%=", 5},
                               {"&=", 6}, {"|=", 7}, {"^=", 8}, {"=", 0}};

class Assembler {
 public:
  // A single instance spans every file of the game, so labelNames_, types_ and nextId_ carry over
  // from one file to the next.
  explicit Assembler(AssembledGame& game) : game_(game) {}

  // Only the per-file state is reset here. `pos <= size` together with the break after the last
  // line handles text without a trailing newline, and empty text runs once on an empty line. Line
  // numbers start at 1.
  bool File(uint32_t number, const ScriptSource& source, AssembleError& error) {
    file_ = number;
    fileName_ = source.name;
    script_ = CompiledScript{};
    blocks_.clear();
    loops_.clear();
    size_t pos = 0;
    line_ = 0;
    while (pos <= source.text.size()) {
      size_t nl = source.text.find('\n', pos);
      if (nl == std::string::npos) nl = source.text.size();
      ++line_;
      std::string text = Trim(StripComment(source.text.substr(pos, nl - pos)));
      pos = nl + 1;
      if (!text.empty() && !Line(text)) {
        error = {fileName_, line_, error_};
        return false;
      }
      if (nl == source.text.size()) break;
    }
    // The place of an open block or loop is where it begins.
    if (!blocks_.empty()) {
      // The innermost unclosed block is reported at the line of its opening command. Blocks are
      // checked before loops.
      error = {fileName_, script_.commands[blocks_.back().beginCommand].line,
               "the block that begins here is not closed"};
      return false;
    }
    if (!loops_.empty()) {
      error = {fileName_, script_.commands[loops_.back().command].line, "the loop that begins here is not closed"};
      return false;
    }
    // The script's position in game_.scripts is its call order; AssembleScripts passes numbers 0,
    // 1, 2… in that same order.
    game_.scripts.push_back(std::move(script_));
    ScriptListEntry e;
    e.number = static_cast<int32_t>(number);
    e.name = source.name;
    game_.scriptList.push_back(e);
    return true;
  }

 private:
  // Only the message is stored; File adds the file name and the current line.
  bool Fail(const std::string& m) {
    error_ = m;
    return false;
  }

  ExprLookup Lookup() {
    // The file-local key is tried first, so a local variable hides a global one of the same name.
    return [this](const std::string& name, ExprVariable& v) {
      auto local = game_.variableIds.find(LocalKey(name));
      auto it = local != game_.variableIds.end() ? local : game_.variableIds.find(name);
      if (it == game_.variableIds.end()) return false;
      v.id = it->second;
      v.type = types_[it->second];
      return true;
    };
  }
  // Example: file 3 and "count" give the key "3:count".
  std::string LocalKey(const std::string& name) const { return std::to_string(file_) + ":" + name; }

  // Compiles an expression into the file's expression section; the record's type, length and offset.
  bool Expression(const std::string& text, CompiledArgRecord& rec, ExprInfo* infoOut = nullptr) {
    ExprInfo info;
    std::vector<uint8_t> tokens;
    std::string err;
    if (!CompileExpression(text, Lookup(), tokens, err, &info)) return Fail(err + " in '" + text + "'");
    // The offset is the section's size before the append. Example: with 10 bytes already present
    // and 6 new token bytes, the offset is 10 and the length is 6. The record's id is left for the
    // caller to set.
    rec.offset = static_cast<uint32_t>(script_.expressions.size());
    rec.length = static_cast<uint32_t>(tokens.size());
    rec.type = ExprTypeFor(info);
    script_.expressions.insert(script_.expressions.end(), tokens.begin(), tokens.end());
    if (infoOut) *infoOut = info;
    return true;
  }
  void LabelText(const std::string& name, CompiledArgRecord& rec) {
    std::vector<uint8_t> tokens;
    // The name is quoted with '"' unless it contains one, in which case '\'' is used.
    AppendTextToken(tokens, name, name.find('"') == std::string::npos ? '"' : '\'');
    rec.offset = static_cast<uint32_t>(script_.expressions.size());
    rec.length = static_cast<uint32_t>(tokens.size());
    rec.type = qbn::kExprTextInt;
    script_.expressions.insert(script_.expressions.end(), tokens.begin(), tokens.end());
  }

  // Returns the new command's index, which callers use as a jump target or as a Patch's command.
  // The current line is stored for error messages such as an unclosed block.
  size_t Emit(uint8_t code, std::vector<CompiledArgRecord> args = {}, uint16_t value = 0) {
    CompiledCommand c;
    c.code = code;
    c.value = value;
    c.args = std::move(args);
    c.line = line_;
    script_.commands.push_back(std::move(c));
    return script_.commands.size() - 1;
  }
  void SetTarget(const Patch& p, size_t command) {
    script_.commands[p.command].args[p.arg].length = static_cast<uint32_t>(command);
  }
  // An int record whose length is 0 until SetTarget writes a command index into it.
  CompiledArgRecord TargetRecord(uint8_t id) {
    CompiledArgRecord r;
    r.id = id;
    r.type = qbn::kExprInt;
    return r;
  }

  static bool SplitWord(const std::string& text, std::string& word, std::string& rest) {
    size_t i = 0;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Splits at the first space or tab. Example: "goto start" gives "goto" and "start".
    word = text.substr(0, i);
    rest = Trim(std::string_view(text).substr(i));
    return !word.empty();
  }

  // Checks run in this order: label, "!name", assignment, keyword, command. Because assignment
  // comes before keywords, "loop = 3" assigns to a variable named loop instead of opening a loop.
  bool Line(const std::string& text) {
    // A label.
    if (text.back() == ':' && text.find(' ') == std::string::npos && text.size() > 1) {
      // A label is a single token ending in ':'. Its name must be unique across the whole game,
      // and it records the index of the next command and the current block and loop depths.
      std::string name = text.substr(0, text.size() - 1);
      if (!labelNames_.insert(name).second) return Fail("label " + name + " is defined twice");
      LabelListEntry l;
      l.name = name;
      l.command = static_cast<uint32_t>(script_.commands.size());
      l.file = static_cast<uint16_t>(file_);
      l.blockDepth = static_cast<uint8_t>(blocks_.size());
      l.loopDepth = static_cast<uint8_t>(loops_.size());
      game_.labels.push_back(l);
      return true;
    }
    std::string word, rest;
    SplitWord(text, word, rest);
    // "!name": the command itself, outside any layout (a block or loop command with its targets 0), so that tests
    // can write what the layouts never make.
    if (word.size() > 1 && word[0] == '!') return Command(word.substr(1), rest);
    // An assignment: a reference followed by an assignment operator.
    size_t refLen = ReferenceLength(text);
    // The text must begin with a variable reference for an assignment to be possible.
    if (refLen > 0) {
      std::string after = Trim(std::string_view(text).substr(refLen));
      for (const AssignOp& op : kAssignOps) {
        std::string_view t(op.text);
        // "==" is excluded, so "x == 1" is not an assignment and falls through to command lookup.
        if (after.compare(0, t.size(), t) == 0 && (t != "=" || after.compare(0, 2, "==") != 0))
          return Assignment(text.substr(0, refLen), op.code, Trim(std::string_view(after).substr(t.size())));
      }
    }
    if (word == "global" || word == "local") return ListVariable(word == "local", rest);
    if (word == "int") return Declaration(qbn::kSlotDeclareInt, qbn::kTypeInt, rest);
    if (word == "float") return Declaration(qbn::kSlotDeclareFloat, qbn::kTypeFloat, rest);
    if (word == "str") return Declaration(qbn::kSlotDeclareString, qbn::kTypeString, rest);
    if (word == "if") return If(rest);
    if (word == "elif") return Elif(rest);
    if (word == "else") return Else(rest);
    if (word == "endif") return EndBlock(true, rest);
    if (word == "block") return Block(rest);
    if (word == "endblock") return EndBlock(false, rest);
    if (word == "loop") return Loop(rest);
    if (word == "endloop") return EndLoop(rest);
    if (word == "goto") return Goto(rest);
    if (word == "call") return Call(rest);
    if (word == "return") return Return(rest);
    if (word == "text" && !rest.empty() && (rest[0] == '"' || rest[0] == '\'')) return LiteralText(rest);
    return Command(word, rest);
  }

  // The target is compiled first, only to prove it is a variable. Its record then becomes id 0,
  // type int, with the operator code as its mode; for example "a += 2" gives mode 1. The value
  // becomes record id 1.
  bool Assignment(const std::string& target, uint8_t op, const std::string& value) {
    if (value.empty()) return Fail("missing value");
    CompiledArgRecord t, v;
    ExprInfo info;
    if (!Expression(target, t, &info)) return false;
    if (!info.isReference) return Fail("the target is not a variable");
    t.id = 0;
    t.type = qbn::kExprInt;
    t.mode = op;
    v.id = 1;
    if (!Expression(value, v)) return false;
    Emit(qbn::kSlotAssign, {t, v});
    return true;
  }

  // "name", "name(2, 3)" with an optional "= value": the declared name, its size expressions and the value text.
  bool SplitDeclared(const std::string& rest, std::string& name, std::vector<std::string>& sizes, std::string& value) {
    // Names beginning with '@' or '$' are refused for declarations.
    size_t refLen = ReferenceLength(rest);
    if (refLen == 0 || rest[0] == '@' || rest[0] == '$') return Fail("missing variable name");
    std::string ref = rest.substr(0, refLen);
    size_t paren = ref.find('(');
    name = paren == std::string::npos ? ref : ref.substr(0, paren);
    sizes.clear();
    // The characters inside the outer parentheses are split into size expressions. Example:
    // "arr(2, 3) = 0" gives name "arr", sizes "2" and "3", and value "0".
    if (paren != std::string::npos) sizes = SplitTopLevel(ref.substr(paren + 1, ref.size() - paren - 2));
    std::string after = Trim(std::string_view(rest).substr(refLen));
    value.clear();
    if (!after.empty()) {
      if (after[0] != '=') return Fail("expected '=' after the declared variable");
      value = Trim(std::string_view(after).substr(1));
      if (value.empty()) return Fail("missing value");
    }
    if (sizes.size() > qbn::kMaxDimensions) return Fail("more than 9 dimensions");
    return true;
  }

  // When a global name is not found, the lookup falls back to this file's local entry, so the
  // existing id is reused. New ids count up from nextId_. A redeclaration overwrites the recorded
  // type, and expressions compiled later see the new type.
  uint32_t DeclareName(const std::string& name, uint8_t type, bool local) {
    std::string key = local ? LocalKey(name) : name;
    auto it = game_.variableIds.find(key);
    if (it == game_.variableIds.end() && !local) {
      auto l = game_.variableIds.find(LocalKey(name));
      if (l != game_.variableIds.end()) it = l;
    }
    uint32_t id;
    if (it != game_.variableIds.end()) {
      id = it->second;
    } else {
      id = nextId_++;
      game_.variableIds[key] = id;
      if (id > game_.highestVariableId) game_.highestVariableId = id;
    }
    types_[id] = type;
    return id;
  }

  bool Declaration(uint8_t slot, uint8_t type, const std::string& rest) {
    std::string name, value;
    std::vector<std::string> sizes;
    if (!SplitDeclared(rest, name, sizes, value)) return false;
    // The name is declared before its reference is compiled, so that Lookup can resolve it.
    DeclareName(name, type, false);
    std::string ref = name;
    if (!sizes.empty()) {
      ref += "(";
      for (size_t i = 0; i < sizes.size(); ++i) ref += (i ? "," : "") + sizes[i];
      ref += ")";
    }
    CompiledArgRecord var, val;
    if (!Expression(ref, var)) return false;
    var.id = 0;
    var.type = qbn::kExprInt;
    // With no value given, a str is initialized to an empty text and an int or float to 0.
    if (value.empty()) value = type == qbn::kTypeString ? "\"\"" : "0";
    val.id = 1;
    if (!Expression(value, val)) return false;
    Emit(slot, {var, val});
    return true;
  }

  // "global int x(3) = 5": the variable goes into the game's variable list rather than becoming a
  // command.
  bool ListVariable(bool local, const std::string& rest) {
    std::string typeWord, decl;
    SplitWord(rest, typeWord, decl);
    uint8_t type = typeWord == "int"     ? qbn::kTypeInt
                   : typeWord == "float" ? qbn::kTypeFloat
                   : typeWord == "str"   ? qbn::kTypeString
                                         : 0;
    if (!type) return Fail("expected int, float or str");
    std::string name, value;
    std::vector<std::string> sizes;
    if (!SplitDeclared(decl, name, sizes, value)) return false;
    VariableListEntry e;
    e.scope = local ? qbn::kScopeFile : qbn::kScopeProgram;
    e.file = static_cast<uint16_t>(file_);
    e.type = type;
    for (const std::string& s : sizes) {
      char* end = nullptr;
      long long n = std::strtoll(s.c_str(), &end, 0);
      // Sizes are parsed with base 0, so "0x10" is accepted. The empty check is needed because
      // strtoll on "" leaves `end` on the terminator and would let an empty size through as 0.
      if (s.empty() || *end) return Fail("a list variable's sizes must be numbers");
      e.dims.push_back(static_cast<uint32_t>(n));
    }
    uint32_t id = DeclareName(name, type, local);
    // The list entry stores the id in 16 bits.
    if (id > 0xFFFF) return Fail("too many variables");
    e.id = static_cast<uint16_t>(id);
    if (type == qbn::kTypeString) {
      std::string err;
      if (!CompileExpression(value.empty() ? "\"\"" : value, nullptr, e.textExpression, err))
        return Fail(err + " in '" + value + "'");
    } else if (!value.empty()) {
      // An int or float value must be a whole number literal; anything after it fails. With no
      // value, the entry keeps its default.
      char* end = nullptr;
      if (type == qbn::kTypeFloat)
        e.floatValue = std::strtod(value.c_str(), &end);
      else
        e.intValue = std::strtoll(value.c_str(), &end, 0);
      if (*end) return Fail("a list variable's value must be a number");
    }
    game_.variables.push_back(e);
    return true;
  }

  bool If(const std::string& cond) {
    if (cond.empty()) return Fail("if needs a condition");
    CompiledArgRecord c, alt = TargetRecord(1), end = TargetRecord(2);
    c.id = 0;
    if (!Expression(cond, c)) return false;
    // Record 0 is the condition, record 1 the false-target and record 2 the end-target; the two
    // targets are filled in later.
    size_t at = Emit(qbn::kSlotBeginBlock, {c, alt, end});
    OpenBlock b;
    b.beginCommand = at;
    b.isIf = true;
    b.hasAlt = true;
    b.alt = {at, 1};
    b.end = {at, 2};
    blocks_.push_back(b);
    return true;
  }
  bool Elif(const std::string& cond) {
    if (blocks_.empty() || !blocks_.back().isIf || blocks_.back().elseSeen) return Fail("elif without if");
    if (cond.empty()) return Fail("elif needs a condition");
    OpenBlock& b = blocks_.back();
    // The jump to the block end closes the previous branch before the elif's condition is tested.
    Emit(qbn::kSlotJumpToBlockEnd);
    CompiledArgRecord c, target = TargetRecord(1);
    c.id = 0;
    if (!Expression(cond, c)) return false;
    // Compiling the condition adds no command, so `at` is the index the JumpIfFalse gets. Example:
    // an if at command 0 with its body at 1–2 gives the jump at 3 and the test at 4, so command
    // 0's alt becomes 4.
    size_t at = script_.commands.size();
    if (b.hasAlt) SetTarget(b.alt, at);
    Emit(qbn::kSlotJumpIfFalse, {c, target});
    b.hasAlt = true;
    b.alt = {at, 1};
    return true;
  }
  bool Else(const std::string& rest) {
    if (!rest.empty()) return Fail("else takes nothing");
    if (blocks_.empty() || !blocks_.back().isIf || blocks_.back().elseSeen) return Fail("else without if");
    OpenBlock& b = blocks_.back();
    Emit(qbn::kSlotJumpToBlockEnd);
    // The pending false-target points to the first command of the else body. Example: an if at 0
    // with its body at 1 gives the jump at 2 and an alt of 3.
    if (b.hasAlt) SetTarget(b.alt, script_.commands.size());
    b.hasAlt = false;
    b.elseSeen = true;
    return true;
  }
  bool Block(const std::string& cond) {
    CompiledArgRecord c, alt = TargetRecord(1), end = TargetRecord(2);
    c.id = 0;
    // Without a condition, the block tests "1". Its alt record is never filled in and keeps length
    // 0.
    if (!Expression(cond.empty() ? "1" : cond, c)) return false;
    size_t at = Emit(qbn::kSlotBeginBlock, {c, alt, end});
    OpenBlock b;
    b.beginCommand = at;
    b.isIf = false;
    b.end = {at, 2};
    blocks_.push_back(b);
    return true;
  }
  bool EndBlock(bool isIf, const std::string& rest) {
    if (!rest.empty()) return Fail("the end of a block takes nothing");
    if (blocks_.empty() || blocks_.back().isIf != isIf)
      return Fail(isIf ? "endif without if" : "endblock without block");
    OpenBlock b = blocks_.back();
    blocks_.pop_back();
    size_t at = Emit(qbn::kSlotEndBlock);
    // The end-target is the index of the EndBlock command itself.
    SetTarget(b.end, at);
    return true;
  }
  bool Loop(const std::string& limit) {
    CompiledArgRecord l, end = TargetRecord(1);
    l.id = 0;
    // Without a limit, the loop's limit expression is "-1".
    if (!Expression(limit.empty() ? "-1" : limit, l)) return false;
    size_t at = Emit(qbn::kSlotBeginLoop, {l, end});
    // Loops are tracked apart from blocks, so the two kinds of nesting are not checked against
    // each other.
    loops_.push_back({at, 1});
    return true;
  }
  bool EndLoop(const std::string& rest) {
    if (!rest.empty()) return Fail("endloop takes nothing");
    if (loops_.empty()) return Fail("endloop without loop");
    Patch p = loops_.back();
    loops_.pop_back();
    SetTarget(p, Emit(qbn::kSlotEndLoop));
    return true;
  }

  // A label operand: a plain name is the label's text; anything else is an expression.
  bool LabelOperand(const std::string& operand, CompiledArgRecord& rec) {
    // A plain operand (no space, quote, '(', '+', '$', '#', '@' or ',') becomes the label's own
    // text; "goto start" names "start". Anything else is compiled as an expression, and its type
    // is set to kExprTextInt.
    bool plain = !operand.empty();
    for (char c : operand)
      if (c == ' ' || c == '"' || c == '\'' || c == '(' || c == '+' || c == '$' || c == '#' || c == '@' || c == ',')
        plain = false;
    if (plain) {
      LabelText(operand, rec);
      return true;
    }
    if (!Expression(operand, rec)) return false;
    rec.type = qbn::kExprTextInt;
    return true;
  }

  bool Goto(const std::string& rest) {
    if (rest.empty()) return Fail("goto needs a label");
    CompiledArgRecord l;
    if (!LabelOperand(rest, l)) return false;
    Emit(qbn::kSlotJumpToLabel, {l});
    return true;
  }

  // Each argument whose spec name starts with i, f or s followed by a number raises that kind's
  // count to the highest number seen. Example: arguments named i1, i3 and s1 pack the counts 3, 0
  // and 1.
  bool Parameters(int slot, const std::string& text, std::vector<CompiledArgRecord>& args, uint16_t& value) {
    unsigned counts[3] = {0, 0, 0};
    if (!Arguments(slot, text, args)) return false;
    const auto& spec = ReferenceCommandList()[slot].args;
    for (const CompiledArgRecord& a : args) {
      const std::string& n = spec[a.id].name;
      if (n.size() < 2) continue;
      int which = n[0] == 'i' ? 0 : n[0] == 'f' ? 1 : n[0] == 's' ? 2 : -1;
      if (which < 0) continue;
      unsigned k = static_cast<unsigned>(std::atoi(n.c_str() + 1));
      counts[which] = std::max(counts[which], k);
    }
    value = qbn::PackParamCounts(counts[0], counts[1], counts[2]);
    return true;
  }

  bool Call(const std::string& rest) {
    std::string label, params;
    SplitWord(rest, label, params);
    if (label.empty()) return Fail("call needs a label");
    // The trailing comma is dropped so that "call sub, i1 = 2" works. The label record is placed
    // first with id 0, and the parameters follow it.
    if (label.back() == ',') label.pop_back();
    CompiledArgRecord l;
    if (!LabelOperand(label, l)) return false;
    l.id = 0;
    std::vector<CompiledArgRecord> args{l};
    uint16_t value = 0;
    if (!Parameters(qbn::kSlotCallLabel, params, args, value)) return false;
    Emit(qbn::kSlotCallLabel, args, value);
    return true;
  }
  bool Return(const std::string& rest) {
    std::vector<CompiledArgRecord> args;
    uint16_t value = 0;
    if (!Parameters(qbn::kSlotReturn, rest, args, value)) return false;
    Emit(qbn::kSlotReturn, args, value);
    return true;
  }

  // The bytes between the quotes are copied as they are, not compiled to tokens. The closing quote
  // is the first matching byte that is not the second byte of a two-byte character. Example:
  // `"hi"` gives close 3 and length 2.
  bool LiteralText(const std::string& rest) {
    char quote = rest[0];
    size_t close = std::string::npos;
    for (size_t i = 1; i < rest.size(); ++i) {
      if (IsLead(static_cast<unsigned char>(rest[i])) && i + 1 < rest.size()) {
        ++i;
        continue;
      }
      if (rest[i] == quote) {
        close = i;
        break;
      }
    }
    if (close == std::string::npos || Trim(std::string_view(rest).substr(close + 1)).size())
      return Fail("text takes one quoted literal");
    CompiledArgRecord r;
    r.offset = static_cast<uint32_t>(script_.expressions.size());
    r.length = static_cast<uint32_t>(close - 1);
    r.type = qbn::kExprTextInt;
    script_.expressions.insert(script_.expressions.end(), rest.begin() + 1, rest.begin() + static_cast<long>(close));
    Emit(108, {r});
    return true;
  }

  // "name op expression" items of a command.
  bool Arguments(int slot, const std::string& text, std::vector<CompiledArgRecord>& args) {
    // Each item is a name, optionally followed by =, +=, -=, *= or /= and an expression; a bare
    // name means "1". The mode is the operator's index in kModes. Each record's id is the
    // argument's index in the command spec, not its position on the line.
    if (text.empty()) return true;
    const CommandSpec& spec = ReferenceCommandList()[slot];
    // Commas inside parentheses or quotes do not split items.
    for (const std::string& item : SplitTopLevel(text)) {
      if (item.empty()) return Fail("empty argument");
      size_t i = 0;
      while (i < item.size() && (std::isalnum(static_cast<unsigned char>(item[i])) || item[i] == '_')) ++i;
      std::string name = item.substr(0, i);
      int id = FindReferenceArgument(slot, name);
      if (id < 0) return Fail(spec.name + " has no argument " + name);
      std::string after = Trim(std::string_view(item).substr(i));
      uint8_t mode = 0;
      std::string expr;
      if (after.empty()) {
        expr = "1";
      } else {
        static const char* kModes[] = {"=", "+=", "-=", "*=", "/="};
        int found = -1;
        for (int m = 4; m >= 0; --m)
          if (after.compare(0, std::char_traits<char>::length(kModes[m]), kModes[m]) == 0) {
            found = m;
            break;
          }
        if (found < 0) return Fail("expected '=' after " + name);
        mode = static_cast<uint8_t>(found);
        expr = Trim(std::string_view(after).substr(std::char_traits<char>::length(kModes[found])));
      }
      CompiledArgRecord r;
      if (!Expression(expr, r)) return false;
      r.id = static_cast<uint8_t>(id);
      r.mode = mode;
      if (spec.args[id].kind == qbn::kArgText && r.type < qbn::kExprTextInt) r.type += 2;
      args.push_back(r);
    }
    return true;
  }

  bool Command(const std::string& word, const std::string& rest) {
    // The command's index in the reference list is the code byte that is emitted.
    int slot = FindReferenceCommand(word);
    if (slot < 0) return Fail("unknown command " + word);
    std::vector<CompiledArgRecord> args;
    if (!Arguments(slot, rest, args)) return false;
    Emit(static_cast<uint8_t>(slot), args);
    return true;
  }

  AssembledGame& game_;
  uint32_t file_ = 0;
  std::string fileName_;
  CompiledScript script_;
  std::vector<OpenBlock> blocks_;
  std::vector<Patch> loops_;
  uint32_t line_ = 0;
  std::string error_;
  std::set<std::string> labelNames_;
  // Maps a variable id to its type for every file; Lookup reads it while compiling expressions.
  std::map<uint32_t, uint8_t> types_;
  uint32_t nextId_ = qbn::kFirstOrdinaryVariable;
};

}  // namespace

std::string AssembleError::Text() const {
  return line ? file + ":" + std::to_string(line) + ": " + message : file.empty() ? message : file + ": " + message;
}

bool AssembleScripts(const std::vector<ScriptSource>& scripts, AssembledGame& out, std::string& error,
                     AssembleError* where) {
  // System variables come first, with program3 scope; string ones get an empty text token as their
  // value expression.
  out = AssembledGame{};
  for (const SystemVariableSpec& s : ReferenceSystemVariables()) {
    VariableListEntry e;
    e.scope = qbn::kScopeProgram3;
    e.id = s.id;
    e.type = s.type;
    e.dims = s.dims;
    if (s.type == qbn::kTypeString) AppendTextToken(e.textExpression, "");
    out.variables.push_back(e);
  }
  Assembler a(out);
  // Files are assembled in order, and the first failure stops the run. `out` keeps whatever was
  // built up to that point.
  for (size_t i = 0; i < scripts.size(); ++i) {
    AssembleError failed;
    if (!a.File(static_cast<uint32_t>(i), scripts[i], failed)) {
      error = failed.Text();
      if (where) *where = std::move(failed);
      return false;
    }
  }
  return true;
}

GameFiles WriteGameFiles(const AssembledGame& game, const AssembleOptions& options) {
  GameFiles out;
  // A key word of 0 selects kScriptKeyWord. The fixed tables come first, then one file per script
  // named by its index and written with the key.
  uint32_t key = options.keyWord ? options.keyWord : kScriptKeyWord;
  out.files.push_back({"qvbin/qvc.qbn", WriteReferenceCommandList()});
  out.files.push_back({"qvbin/qve.qbn", WriteErrorList(ReferenceErrorRows())});
  out.files.push_back({"qvbin/qvt.qbn", WriteScriptTable(game.highestVariableId, options.keptValue)});
  out.files.push_back({"qvbin/qvt_list.qbn", WriteScriptFileList(game.scriptList)});
  out.files.push_back({"qvbin/qvv.qbn", WriteVariableList(game.variables)});
  out.files.push_back({"qvbin/qvl.qbn", WriteLabelList(game.labels)});
  out.files.push_back({"qvbin/qvcfg.qbn", WriteEngineConfig(options.config)});
  for (size_t i = 0; i < game.scripts.size(); ++i)
    out.files.push_back({ScriptFileName(static_cast<uint32_t>(i), '/'), WriteScriptFile(game.scripts[i], key)});
  return out;
}

// `out` is changed only when assembly succeeds.
bool AssembleGame(const std::vector<ScriptSource>& scripts, const AssembleOptions& options, GameFiles& out,
                  std::string& error) {
  AssembledGame game;
  if (!AssembleScripts(scripts, game, error)) return false;
  out = WriteGameFiles(game, options);
  return true;
}
