/*
 * Builds, once per run, the reference tables that qvmake writes into every game: the command slots
 * with their argument specs, the error-number texts, the key table, the error-list rows and the
 * system variables. Each table lives in a function-local static that is built on its first call,
 * so callers share one copy and the order of first calls does not matter. The command table is
 * parsed from the compact argument strings of cmd::kCommandDefs. The lookup helpers search it
 * linearly by name, and WriteReferenceCommandList passes the three command-list tables to
 * WriteCommandList to produce the bytes of qvbin\qvc.qbn.
 */
#include "tools/qvmake/command_list.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "script/command_defs.h"

namespace {

// Parses one whitespace-separated item of a definition's argument string and appends the resulting
// specs to `out`; `id` is how many specs `out` already holds. The form is a name, optionally
// followed by ':' and a kind. A 't' makes the argument text, an 'r' makes it raw, and any other
// letter keeps the default number kind. Digits after the kind's first character give the check
// type. For example, "x:t3" gives a text argument x with check 3, and "y:n" gives a number
// argument y with check 0.
CommandArgSpec ParseArg(const std::string& item, size_t id, std::vector<CommandArgSpec>& out) {
  CommandArgSpec a;
  std::string name = item;
  std::string kind;
  size_t colon = item.find(':');
  if (colon != std::string::npos) {
    name = item.substr(0, colon);
    kind = item.substr(colon + 1);
  }
  if (!kind.empty()) {
    if (kind[0] == 't') a.kind = qbn::kArgText;
    if (kind[0] == 'r') a.kind = qbn::kArgRaw;
    // atoi stops at the first non-digit and the result is cut to 8 bits, so "t300" gives check 44.
    if (kind.size() > 1) a.check = static_cast<uint8_t>(std::atoi(kind.c_str() + 1));
  }
  // A '*' expands the item into numbered copies that share the kind and check: "face*3:t" gives
  // the text arguments face1, face2 and face3. A count of 0, or one that is not a number, appends
  // nothing. Each copy takes a position, so the ids of later arguments move up by the count.
  size_t star = name.find('*');
  if (star != std::string::npos) {
    std::string base = name.substr(0, star);
    int count = std::atoi(name.c_str() + star + 1);
    for (int k = 1; k <= count; ++k) {
      CommandArgSpec r = a;
      r.name = base + std::to_string(k);
      out.push_back(r);
    }
    return a;
  }
  // A bare '_' gets a name generated from its position: in "a*2 _" the '_' is the third spec, so
  // it becomes arg2.
  a.name = name == "_" ? "arg" + std::to_string(id) : name;
  out.push_back(a);
  return a;
}

// Puts each definition into its own slot of a fixed-size table, so a slot's index is the command
// code; slots that no definition names keep an empty name and no arguments. Argument items are
// read with >>, so they are split at whitespace and none may contain a blank. Passing
// c.args.size() as the id makes each argument's id equal its position after any earlier '*'
// expansion.
std::vector<CommandSpec> BuildList() {
  std::vector<CommandSpec> list(qbn::kCommandSlotCount);
  for (const cmd::CommandDef& r : cmd::kCommandDefs) {
    CommandSpec& c = list[r.slot];
    c.name = std::string(r.name);
    std::istringstream in{std::string(r.args)};
    std::string item;
    while (in >> item) ParseArg(item, c.args.size(), c.args);
  }
  return list;
}

}  // namespace

const std::vector<CommandSpec>& ReferenceCommandList() {
  // Built on the first call; C++ initialises a function-local static only once, even when several
  // first calls run at the same time.
  static const std::vector<CommandSpec> list = BuildList();
  return list;
}

// Linear scan in slot order. The first slot whose name matches wins, and the returned slot index
// can be fed straight to FindReferenceArgument.
int FindReferenceCommand(const std::string& name) {
  const auto& list = ReferenceCommandList();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

int FindReferenceArgument(int slot, const std::string& name) {
  const auto& list = ReferenceCommandList();
  // Slots out of range, including the -1 of a failed FindReferenceCommand, return -1 instead of
  // indexing past the table, so the two lookups can be chained without a check between them.
  if (slot < 0 || slot >= static_cast<int>(list.size())) return -1;
  const auto& args = list[slot].args;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].name == name) return static_cast<int>(i);
  return -1;
}

// Entry n is the text for error number n, so each string's position is its meaning. The repeated
// "Unknown error" rows hold places for numbers that have no text of their own. WriteCommandList
// writes exactly qbn::kErrnoTextCount of these.
const std::vector<std::string>& ReferenceErrnoTexts() {
  static const std::vector<std::string> texts = {
      "No error",
      "Operation not permitted",
      "No such file or directory",
      "No such process",
      "Interrupted function call",
      "Input/output error",
      "No such device or address",
      "Arg list too long",
      "Exec format error",
      "Bad file descriptor",
      "No child processes",
      "Resource temporarily unavailable",
      "Not enough space",
      "Permission denied",
      "Bad address",
      "Unknown error",
      "Resource device",
      "File exists",
      "Improper link",
      "No such device",
      "Not a directory",
      "Is a directory",
      "Invalid argument",
      "Too many open files in system",
      "Too many open files",
      "Inappropriate I/O control operation",
      "Unknown error",
      "File too large",
      "No space left on device",
      "Invalid seek",
      "Read-only file system",
      "Too many links",
      "Broken pipe",
      "Domain error",
      "Result too large",
      "Unknown error",
      "Resource deadlock avoided",
  };
  return texts;
}

// Each add call appends the codes from..to inclusive, in order, so the order of the calls fixes
// each code's entry. Digit 0 (code 48) comes after 3+4+2+1+3+1+9 = 23 earlier codes and lands at
// entry 23, which the header ties to system variables 170, 304 and 438. Inserting or reordering a
// range moves every later key to another variable. Entries after the last added code stay 0
// because the array is value-initialised.
const std::array<uint8_t, qbn::kKeyTableSize>& ReferenceKeyTable() {
  static const std::array<uint8_t, qbn::kKeyTableSize> table = [] {
    std::array<uint8_t, qbn::kKeyTableSize> t{};
    size_t n = 0;
    auto add = [&](int from, int to) {
      for (int c = from; c <= to; ++c) t[n++] = static_cast<uint8_t>(c);
    };
    add(0, 2);      // any key, left and right button
    add(4, 7);      // middle button, wheel up and down, mouse moved
    add(8, 9);      // backspace, tab
    add(13, 13);    // enter
    add(16, 18);    // shift, control, alt
    add(27, 27);    // escape
    add(32, 40);    // space, page up and down, end, home, the four arrows
    add(48, 57);    // digits
    add(65, 90);    // letters
    add(96, 105);   // keypad digits
    add(112, 123);  // F1 to F12
    return t;
  }();
  return table;
}

// Uses the default options, so the header's count is the real number of slots.
std::vector<uint8_t> WriteReferenceCommandList() {
  return WriteCommandList(ReferenceCommandList(), ReferenceErrnoTexts(), ReferenceKeyTable());
}

// WriteErrorList writes these rows in the order given here; they are not sorted by code (101293
// follows 101298). Each text repeats its code in brackets and keeps its printf conversions, so
// changing a conversion changes which arguments the text expects.
const std::vector<ErrorListRow>& ReferenceErrorRows() {
  static const std::vector<ErrorListRow> rows = {
      {100030, "[100030] %s: the image file %s is of an unknown type."},
      {100070, "[100070] The image file %s is no BMP file."},
      {100080, "[100080] The BMP file %s gives no valid start of its pixels."},
      {100090, "[100090] The BMP file %s holds compressed rows, which cannot be read."},
      {100091, "[100091] The image file %s has a side of 0 or more than 8192 pixels."},
      {100092, "[100092] The BMP file %s is stored top-down, which cannot be read."},
      {100200, "[100200] The PNG file cannot be written."},
      {100230, "[100230] The object group %s does not exist."},
      {100240, "[100240] %s: a new CG needs an order (num or order)."},
      {100242, "[100242] The object path %s holds a blank or is too long."},
      {100243, "[100243] %s: a CG canvas needs both width and height."},
      {100260, "[100260] %s: a new menu item needs a text."},
      {100310, "[100310] %s: the layer (%d x %d) and its mask %s (%d x %d) differ in size."},
      {101000, "[101000] %s: argument %s = %lld is outside %lld to %lld."},
      {101010, "[101010] %s: argument %s = %lld is below %lld."},
      {101020, "[101020] %s: argument %s = %lld is neither a colour nor -1."},
      {101030, "[101030] %s: argument %s = %lld is not a colour."},
      {101100, "[101100] An array holds at most %d elements."},
      {101110, "[101110] An array needs at least one element."},
      {101140, "[101140] A text and a number do not mix in this variable."},
      {101150, "[101150] This system variable cannot be changed."},
      {101210, "[101210] %s: argument %s = %lld is above %lld."},
      {101220, "[101220] %s: argument %s = %lld is negative."},
      {101230, "[101230] %s: the CG %s does not exist."},
      {101240, "[101240] Face number %lld is above the %lld installed faces."},
      {101250, "[101250] %s: the CG %s does not exist."},
      {101280, "[101280] %s: a CG group cannot take an image file or another CG's picture."},
      {101281, "[101281] %s: %s cannot swap a part of a CG (x1, y1, x2, y2)."},
      {101282, "[101282] %s: %s rotates the whole CG (no x1, y1, x2, y2)."},
      {101283, "[101283] %s: %s works on the whole CG (no x1, y1, x2, y2)."},
      {101284, "[101284] %s: %s works on the whole CG (no x1, y1, x2, y2)."},
      {101291, "[101291] %s: %s names a CG group."},
      {101292, "[101292] %s: a sound group cannot take a sound file."},
      {101295, "[101295] %s: a pixel read needs both px and py."},
      {101296, "[101296] %s: %s needs a destination CG."},
      {101297, "[101297] %s: %s needs a destination CG."},
      {101298, "[101298] %s: %s needs a destination CG."},
      {101293, "[101293] %s: the thread path %s cannot be used."},
      {101300, "[101300] No block or loop is open here, or the SYSTEM thread returned without a call."},
      {101310, "[101310] %s: argument %s = %lld is not allowed here."},
      {101320, "[101320] %s: a new window needs a title."},
      {101330, "[101330] %s: argument %s = %lld: the main window cannot be hidden."},
      {101400, "[101400] The thread %s does not exist."},
      {101420, "[101420] The SYSTEM thread cannot be ended."},
      {101450, "[101450] The text is empty."},
      {101510, "[101510] The movie %s cannot be played."},
      {101600, "[101600] %s: blocks, loops or calls are nested more than 63 deep."},
      {102000, "[102000] The message text is longer than 8190 bytes."},
      {102030, "[102030] A value's text is 1025 bytes or longer."},
      {102100, "[102100] %s: the save file %s cannot be opened."},
      {102110, "[102110] %s: the save %s holds no data number %d."},
      {102120, "[102120] %s: the saved variable is of type %s, the variable is not."},
      {102130, "[102130] %s: the script file %s does not exist."},
      {102140, "[102140] %s: the save file cannot be written (error %d: %s).\nSave folder: %s"},
      {102150, "[102150] %s: the save name %s is longer than 32 bytes."},
      {102160, "[102160] %s: the save name %s names a folder."},
      {102170, "[102170] %s: data number %d is already built."},
      {105000, "[105000] The script table qvbin\\qvt.qbn has the wrong version."},
      {105210, "[105210] The display refused full screen."},
      {107010, "[107010] An array index is outside the array."},
      {107020, "[107020] Wrong number of indices for an element of another variable."},
      {108010, "[108010] Variable %d does not exist."},
      {108030, "[108030] %s: %s is not a save file."},
      {108040, "[108040] %s: the save %s has another version."},
      {108050, "[108050] A CG record cannot be loaded into variables."},
      {108070, "[108070] The saved data is too large."},
      {108080, "[108080] The saved variable has another number of dimensions."},
      {108090, "[108090] A size of the saved variable differs."},
      {108100, "[108100] A variable record cannot be loaded into a CG."},
      {108120, "[108120] A loop end without an open loop."},
      {108180, "[108180] The label %s does not exist."},
      {108200, "[108200] A number and text conversion needs one text variable and one number variable."},
      {108210, "[108210] The text is not a number."},
      {108220, "[108220] The variable is not a text variable."},
      {108230, "[108230] The type of the other variable does not match."},
      {110200, "[110200] The sound command queue is full."},
      {120010, "[120010] The first character to take lies beyond the text."},
      {120020, "[120020] The characters to take run past the end of the text."},
      {120110, "[120110] The first character to delete lies beyond the text."},
      {120120, "[120120] The characters to delete run past the end of the text."},
      {160010, "[160010] A text and a number are mixed in an expression."},
      {900000, "[900000] The script position token is damaged."},
      {900020, "[900020] An object path is missing."},
      {900030, "[900030] Expression operator %d is unknown."},
      {900031, "[900031] The expression is damaged: %s."},
      {900050, "[900050] Command %d has no handler."},
      {900070, "[900070] Variable %d is outside the variable table."},
      {900080, "[900080] The script ran past the end of its file."},
      {901000, "[901000] The window title is longer than 128 bytes."},
      {901020, "[901020] The screen size or the frame mode of the configuration is not allowed."},
      {901030, "[901030] Script file number %d is outside the script file list."},
      {901050, "[901050] The compiled file %s is damaged."},
  };
  return rows;
}

// Ids appear in ascending order, and only the ids listed or generated here exist; 16–47, 71–102
// and 409 have no entry. dims holds one size per dimension, so {16} is a sixteen-element array and
// {} is a scalar.
const std::vector<SystemVariableSpec>& ReferenceSystemVariables() {
  static const std::vector<SystemVariableSpec> vars = [] {
    using qbn::kTypeFloat;
    using qbn::kTypeInt;
    using qbn::kTypeString;
    std::vector<SystemVariableSpec> v = {
        {0, kTypeInt, {16}, "date"},
        {1, kTypeInt, {5}, "clock"},
        {2, kTypeInt, {}, "osversion"},
        {3, kTypeInt, {}, "directx"},
        {4, kTypeInt, {}, "soundon"},
        {5, kTypeInt, {}, "memtotal"},
        {6, kTypeInt, {}, "memload"},
        {7, kTypeInt, {}, "memfree"},
        {8, kTypeInt, {}, ""},
        {9, kTypeInt, {}, "notwritable"},
        {10, kTypeFloat, {}, "pi"},
        {11, kTypeInt, {}, "debugmode"},
        {12, kTypeString, {9}, "args"},
        {13, kTypeInt, {}, "argcount"},
        {14, kTypeString, {1024}, "dropped"},
        {15, kTypeInt, {}, "droppedcount"},
        {48, kTypeInt, {}, "loopcount"},
        {49, kTypeInt, {}, ""},
        {50, kTypeInt, {1}, "intof"},
        {51, kTypeFloat, {1}, "floatof"},
        {52, kTypeString, {1}, "textof"},
        {53, kTypeInt, {16}, "param"},
        {54, kTypeFloat, {16}, "fparam"},
        {55, kTypeString, {16}, "sparam"},
        {56, kTypeInt, {16}, "given"},
        {57, kTypeInt, {16}, "igiven"},
        {58, kTypeInt, {16}, "fgiven"},
        {59, kTypeInt, {16}, "sgiven"},
        {60, kTypeInt, {16}, "result"},
        {61, kTypeFloat, {16}, "fresult"},
        {62, kTypeString, {16}, "sresult"},
        {63, kTypeInt, {16}, "rgiven"},
        {64, kTypeInt, {16}, "rigiven"},
        {65, kTypeInt, {16}, "rfgiven"},
        {66, kTypeInt, {16}, "rsgiven"},
        {67, kTypeInt, {17}, "tparam"},
        {68, kTypeFloat, {17}, "tfparam"},
        {69, kTypeString, {17}, "tsparam"},
        {70, kTypeInt, {1}, "typeof"},
        {103, kTypeString, {}, "programfolder"},
        {104, kTypeString, {}, "writablefolder"},
        {105, kTypeString, {}, "savefolder"},
        {106, kTypeString, {}, "savefolder1"},
        {107, kTypeString, {}, "savefolder2"},
        {108, kTypeInt, {}, ""},
        {109, kTypeInt, {}, "frames"},
        {110, kTypeInt, {}, "steps"},
        {111, kTypeInt, {}, "clock1"},
        {112, kTypeInt, {}, "savemode"},
        {113, kTypeInt, {}, "used3d"},
        {114, kTypeInt, {}, "desktopbits"},
        {115, kTypeInt, {}, "desktopwidth"},
        {116, kTypeInt, {}, "desktopheight"},
        {117, kTypeInt, {}, "winflag1"},
        {118, kTypeInt, {}, "winflag2"},
        {119, kTypeInt, {}, "closerequested"},
        {120, kTypeInt, {}, "winflag4"},
        {121, kTypeInt, {}, "setting10"},
        {122, kTypeString, {}, "messagetext"},
        {123, kTypeString, {}, "messagecodes"},
        {124, kTypeInt, {}, "tablevalue"},
        {125, kTypeString, {}, "threadname"},
        {126, kTypeInt, {}, "threadcount"},
        {127, kTypeString, {256}, "char"},
        {128, kTypeString, {}, "cgpath"},
        {129, kTypeString, {}, "soundpath"},
        {130, kTypeString, {}, "threadpath"},
        {131, kTypeString, {}, "menupath"},
        {132, kTypeInt, {}, "lastcommand"},
        {133, kTypeInt, {}, "mousex"},
        {134, kTypeInt, {}, ""},
        {135, kTypeInt, {}, "mousex1"},
        {136, kTypeInt, {}, "mousex2"},
        {137, kTypeInt, {}, "mousex3"},
        {138, kTypeInt, {}, "mousey"},
        {139, kTypeInt, {}, ""},
        {140, kTypeInt, {}, "mousey1"},
        {141, kTypeInt, {}, "mousey2"},
        {142, kTypeInt, {}, "mousey3"},
        {143, kTypeInt, {}, ""},
        {144, kTypeInt, {1024}, "hold"},
        {145, kTypeInt, {}, "lastkey"},
        {146, kTypeInt, {}, "lastbutton"},
    };
    // The scalar runs 147–275, 281–408 and 415–542 each hold 129 ids, and their entry n
    // corresponds to key-table entry n. Each run is followed by four 16-element arrays and one
    // named 512-element array.
    for (uint16_t id = 147; id <= 275; ++id) v.push_back({id, kTypeInt, {}, ""});
    for (uint16_t id = 276; id <= 279; ++id) v.push_back({id, kTypeInt, {16}, ""});
    v.push_back({280, kTypeInt, {512}, "joybutton"});
    for (uint16_t id = 281; id <= 408; ++id) v.push_back({id, kTypeInt, {}, ""});
    for (uint16_t id = 410; id <= 413; ++id) v.push_back({id, kTypeInt, {16}, ""});
    v.push_back({414, kTypeInt, {512}, "joypresses"});
    for (uint16_t id = 415; id <= 542; ++id) v.push_back({id, kTypeInt, {}, ""});
    for (uint16_t id = 543; id <= 546; ++id) v.push_back({id, kTypeInt, {16}, ""});
    v.push_back({547, kTypeInt, {512}, "joycode"});
    return v;
  }();
  return vars;
}
