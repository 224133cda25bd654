#include "tools/qvmake/command_list.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// One row per slot: the command's name and its arguments, in argument-id order, as "name[:kind][check]" with kind
// n (number, the default), t (text) or r (raw: the handler evaluates it itself, or reads its record's fields); a
// check type follows the kind as digits ("n5"). "_" stands for an id that the handler never reads (named argN).
// "name*N" repeats a numbered family: "i*16" gives i1..i16.
struct Row {
  uint8_t slot;
  const char* name;
  const char* args;
};

// clang-format off
const Row kRows[] = {
    {0, "nop", ""},
    {1, "cg", "name:t num show alpha x y order grey tone width height _ _ _ _ _ _ _ _ _ _ _ _ _ texmode texture "
              "readback d3dframe xc yc scalex scaley rotx roty rotz pivotx pivoty d3d3 d3d4 d3d5 grey2 tone2 flag2 "
              "fadecg:t fade shrink file:t share:t alphacg:t _ maskthreshold mask:t masknum masksoft blend _ extra1 "
              "extra2"},
    {2, "cgproc", "src:t dst:t dst2:t dst3:t srcnum dstnum dst2num dst3num _ level:r value2:r text:t x1 y1 x2 y2 w h "
                  "x1c y1c x2c y2c wc hc nearest resize2 resize3 resize4 resize5 rotate rotatemt e30 e12 e39 "
                  "alphaover alphaoverscaled lerp nothing diff same crop canvas e1 e19 e38 e11 e20 e2 e3 e4 e5 e6 e7 "
                  "e10 e21 e22 e23 e28 fill1 fill2 fill3 e27 e40 fontslot drawtext e8 e9 swap swapall texupload "
                  "grab"},
    {3, "cgdel", "name:t num"},
    {4, "cginfo", "name:t num exists show alpha x y order _ maskthreshold mask masksoft blend width height scalex "
                  "scaley d3d3 d3d4 d3d5 nodirty color alphaat pixel pixelat bounds extra1 extra2 find count "
                  "childname childgroup n var:r px py"},
    {5, "clipset", "do text:t"},
    {6, "clipget", "do var:r"},
    {7, "csvread", "file:t var:r"},
    {8, "csvcount", "file:t do var:r"},
    {9, "nop9", ""},
    {10, "inputbox", "caption:t text:t _ _ _ _ _ _ _ preset:t answer:r code:r _ okcancel yesno yesnocancel input "
                     "limit default icon skip"},
    {11, "jumpif", "cond target:r"},
    {12, "emote", "name:t num f214 f218 f216 op235 _ _ _ _ _ op253 text:t textmode time names:r values:r count"},
    {13, "end", "restart"},
    {14, "engineopt", "_ _ _ opt*97"},
    {15, "eval15", "a*10"},
    {16, "unknown16", ""},
    {17, "unknown17", ""},
    {18, "unknown18", ""},
    {19, "unknown19", ""},
    {20, "saveimage", "file:t file2:t folder:t mkdir copy delete open openwait params:t quality cg:t num bmp png jpeg "
                      "webp readahead"},
    {21, "fileinfo", "folder:t file:t image:t third:t exists size program var:r"},
    {22, "flash", "file:t play x y w h user"},
    {23, "flashdel", ""},
    {24, "flashvar", "playing variable x y w h frame user frames var:r"},
    {25, "float", "var:r value:r"},
    {26, "textstyle", "slot face facename:t a7 color color2 a3 a4 a6 a1 a2 a5"},
    {27, "gettextstyle", "face facename a7 color color2 a3 a4 a6 a1 a2 a5 facecount zero script measure1 measure2 _ "
                         "text:t var:r"},
    {28, "frametiming", "fps skip"},
    {29, "unknown29", ""}, {30, "unknown30", ""}, {31, "unknown31", ""}, {32, "unknown32", ""},
    {33, "unknown33", ""}, {34, "unknown34", ""}, {35, "unknown35", ""}, {36, "unknown36", ""},
    {37, "unknown37", ""}, {38, "unknown38", ""}, {39, "unknown39", ""}, {40, "unknown40", ""},
    {41, "unknown41", ""},
    {42, "goto", "label:t"},
    {43, "call", "label:t i*16:n f*16:r s*16:t"},
    {44, "block", "cond alt:r end:r"},
    {45, "toblockend", ""},
    {46, "exitblock", "n"},
    {47, "restartblock", "n"},
    {48, "endblock", ""},
    {49, "input", "keyboard joystick mouse"},
    {50, "int", "var:r value:r"},
    {51, "nop51", ""},
    {52, "labelexists", "label:t var:r do"},
    {53, "let", "target:r value:r"},
    {54, "loadgame", "file:t mem data _ cg:t num"},
    {55, "loop", "limit end:r"},
    {56, "break", "n"},
    {57, "continue", "n"},
    {58, "endloop", ""},
    {59, "unknown59", ""},
    {60, "calc", "var:r x:r y:r text:t sin asin sinh cos acos cosh tan atan atan2 tanh sqrt abs exp log log10 pow "
                 "random crc evaltext"},
    {61, "project", "ints:r floats:r"},
    {62, "menu", "path:t text:t order show enabled checked id"},
    {63, "showmenu", "path:t do"},
    {64, "delmenu", "path:t"},
    {65, "menuinfo", "var:r path:t text exists order show enabled checked id"},
    {66, "argonly66", "a*10"},
    {67, "argonly67", "a*10"},
    {68, "argonly68", "a*10"},
    {69, "cursor", "mode delay opt1 opt2 opt3 x y shape hotx hoty cg:t"},
    {70, "movie", "file:t play x y w h level"},
    {71, "clearwindow", ""},
    {72, "movieinfo", "playing x y w h level mpeg:t var:r"},
    {73, "argonly73", "a*10"},
    {74, "argonly74", "a*10"},
    {75, "argonly75", "a*10"},
    {76, "argonly76", "a*10"},
    {77, "nop77", ""},
    {78, "argonly78", "a*10"},
    {79, "return", "i*16:n f*16:r s*16:t"},
    {80, "nop80", ""},
    {81, "endtext", "position:r"},
    {82, "nop82", ""},
    {83, "nop83", ""},
    {84, "nop84", ""},
    {85, "unknown85", ""},
    {86, "savegame", "file:t mem data var:r cg:t num int1 int2 int3 int4 float1 float2 float3 float4 str1 str2 str3 "
                     "str4"},
    {87, "clearmemsaves", ""},
    {88, "eval88", "a*10"},
    {89, "sound", "path:t enabled file:t play pause fade start loop end loops volume pan speed check"},
    {90, "delsound", "path:t"},
    {91, "soundinfo", "path:t hasfile enabled playing paused volume pan speed name kind start loop end loops done "
                      "position length channels bits rate levell levelr wavconv var:r"},
    {92, "str", "var:r value:r"},
    {93, "runsettings", "syscmd inactive width height clock1 clock2 clock3 clock4"},
    {94, "scriptfileinfo", "name count value emote file var:r"},
    {95, "thread", "name:t runa runb order i*10 f*10 _ _ _ _ _ _ _ _ _ _ label:t position:t _ now"},
    {96, "endthread", "name:t"},
    {97, "getposition", "name:t var:r"},
    {98, "textfile", "file:t var:r finish"},
    {99, "argonly99", "a*10"},
    {100, "tray", "show tip:t cg:t menu:t"},
    {101, "argonly101", "a*10"},
    {102, "arrayedit", "src dst delete take start count convert upper upperall lower lowerall full half size insert "
                       "remove reset int1 int2 int3 int4 float1 float2 float3 float4 str1 str2 str3 str4"},
    {103, "varinfo", "var:r result:r type charkind dims size*8 length find smallest more findint findfloat:r "
                     "findtext:t from to"},
    {104, "wait", "frames ms"},
    {105, "window", "n:n5 title:t alpha show x y z w:n21 h:n21 cw ch front maxbox fullscreen minimize togglemax "
                    "canmax canmin close flash interval scene:t menubar:t shape:t drag:t resizable"},
    {106, "hidewindow", "n:n5"},
    {107, "windowinfo", "n:n5 var:r exists alpha show active name x y _ w h cw ch monitor fullscreen maximized "
                        "minimized"},
    {108, "text", "text:r"},
    {109, "imagedata", "cg:t num file:t index"},
    {110, "freeimagedata", "cg:t num"},
    {111, "imagedatainfo", "cg:t num var:r count h1 h2 h3"},
    {112, "textvalue", "value:r"},
    {113, "unknown113", ""}, {114, "unknown114", ""}, {115, "unknown115", ""},
    {116, "system", "func result:r n2 n3 n4 n5 _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ ta tb tc"},
    {117, "unknown117", ""}, {118, "unknown118", ""}, {119, "unknown119", ""}, {120, "unknown120", ""},
};
// clang-format on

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
    if (kind.size() > 1) a.check = static_cast<uint8_t>(std::atoi(kind.c_str() + 1));
  }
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
  a.name = name == "_" ? "arg" + std::to_string(id) : name;
  out.push_back(a);
  return a;
}

std::vector<CommandSpec> BuildList() {
  std::vector<CommandSpec> list(qbn::kCommandSlotCount);
  for (const Row& r : kRows) {
    CommandSpec& c = list[r.slot];
    c.name = r.name;
    std::istringstream in(r.args);
    std::string item;
    while (in >> item) ParseArg(item, c.args.size(), c.args);
  }
  return list;
}

}  // namespace

const std::vector<CommandSpec>& ReferenceCommandList() {
  static const std::vector<CommandSpec> list = BuildList();
  return list;
}

int FindReferenceCommand(const std::string& name) {
  const auto& list = ReferenceCommandList();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == name) return static_cast<int>(i);
  return -1;
}

int FindReferenceArgument(int slot, const std::string& name) {
  const auto& list = ReferenceCommandList();
  if (slot < 0 || slot >= static_cast<int>(list.size())) return -1;
  const auto& args = list[slot].args;
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].name == name) return static_cast<int>(i);
  return -1;
}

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

std::vector<uint8_t> WriteReferenceCommandList() {
  return WriteCommandList(ReferenceCommandList(), ReferenceErrnoTexts(), ReferenceKeyTable());
}

const std::vector<ErrorListRow>& ReferenceErrorRows() {
  static const std::vector<ErrorListRow> rows = {
      {100030, "[100030] %s: the image file %s is of an unknown type."},
      {100230, "[100230] The object group %s does not exist."},
      {100240, "[100240] %s: a new CG needs an order (num or order)."},
      {100243, "[100243] %s: a CG canvas needs both width and height."},
      {100242, "[100242] The object path %s holds a blank or is too long."},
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
      {101250, "[101250] %s: the CG %s does not exist."},
      {101280, "[101280] %s: a CG group cannot take an image file or another CG's picture."},
      {101293, "[101293] %s: the thread path %s cannot be used."},
      {101300, "[101300] No block or loop is open here, or the SYSTEM thread returned without a call."},
      {101400, "[101400] The thread %s does not exist."},
      {101420, "[101420] The SYSTEM thread cannot be ended."},
      {101450, "[101450] The text is empty."},
      {101600, "[101600] %s: blocks, loops or calls are nested more than 63 deep."},
      {102130, "[102130] %s: the script file %s does not exist."},
      {105000, "[105000] The script table qvbin\\qvt.qbn has the wrong version."},
      {107010, "[107010] An array index is outside the array."},
      {107020, "[107020] Wrong number of indices for an element of another variable."},
      {108010, "[108010] Variable %d does not exist."},
      {108120, "[108120] A loop end without an open loop."},
      {108180, "[108180] The label %s does not exist."},
      {108210, "[108210] The text is not a number."},
      {108220, "[108220] The variable is not a text variable."},
      {108230, "[108230] The type of the other variable does not match."},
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
