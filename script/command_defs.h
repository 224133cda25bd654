// The script language's commands: for each of the 121 handler slots, the command's name and its arguments in
// argument-id order. qvmake writes them into every game's command list (qvbin\qvc.qbn), and the handlers name the
// arguments they read from here, so the list and the handlers cannot drift apart. Like compiled_format.h this
// header includes nothing from the runtime.
//
// An argument is written "name[:kind][check]": kind n (number, the default), t (text) or r (raw: the handler
// evaluates it itself, or reads its record's fields); a check type may follow the kind as digits ("n5"). "_" stands
// for an id that no handler reads (qvmake names it argN). "name*N" is a numbered family: "i*16" gives i1..i16.
//
// A handler names an argument by a constant made at compile time, which fails to compile when its command has no
// such argument or the argument is of another kind:
//   constexpr cmd::TextArg kFile = cmd::Text(kSlotCg, "file");
#pragma once

#include <cstdint>
#include <string_view>

#include "script/compiled_format.h"

namespace cmd {

struct CommandDef {
  uint8_t slot;
  std::string_view name;
  std::string_view args;
};

// clang-format off
inline constexpr CommandDef kCommandDefs[] = {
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

// One argument as the table declares it.
struct ArgDef {
  bool found = false;
  uint8_t id = 0;
  uint8_t kind = qbn::kArgNumber;
  uint8_t check = 0;
};

namespace detail {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int ParseNumber(std::string_view s) {
  if (s.empty()) return -1;
  int n = 0;
  for (char c : s) {
    if (!IsDigit(c) || n > 100000) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace detail

// The argument `name` of the command in `slot` (found false when the command has no such argument).
constexpr ArgDef FindArg(uint8_t slot, std::string_view name) {
  for (const CommandDef& c : kCommandDefs) {
    if (c.slot != slot) continue;
    std::string_view rest = c.args;
    int id = 0;
    while (!rest.empty()) {
      const size_t space = rest.find(' ');
      std::string_view item = rest.substr(0, space);
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
      if (item.empty()) continue;
      ArgDef def;
      const size_t colon = item.find(':');
      std::string_view argName = item.substr(0, colon);
      if (colon != std::string_view::npos) {
        const std::string_view kind = item.substr(colon + 1);
        if (!kind.empty() && kind[0] == 't') def.kind = qbn::kArgText;
        if (!kind.empty() && kind[0] == 'r') def.kind = qbn::kArgRaw;
        if (kind.size() > 1) def.check = static_cast<uint8_t>(detail::ParseNumber(kind.substr(1)));
      }
      int count = 1;
      const size_t star = argName.find('*');
      if (star != std::string_view::npos) {
        count = detail::ParseNumber(argName.substr(star + 1));
        const std::string_view base = argName.substr(0, star);
        if (name.size() > base.size() && name.substr(0, base.size()) == base) {
          const int k = detail::ParseNumber(name.substr(base.size()));
          if (k >= 1 && k <= count && name.substr(base.size())[0] != '0') {
            def.found = true;
            def.id = static_cast<uint8_t>(id + k - 1);
            return def;
          }
        }
      } else if (argName == name && argName != "_") {
        def.found = true;
        def.id = static_cast<uint8_t>(id);
        return def;
      }
      id += count;
    }
    return {};
  }
  return {};
}

// An argument id by kind: the handlers' accessors take only the kind they read.
struct NumberArg {
  uint8_t id;
};
struct TextArg {
  uint8_t id;
};
struct RawArg {
  uint8_t id;
};

namespace detail {
// Not constexpr on purpose: reaching it during constant evaluation makes the handler's constant fail to compile.
inline void NoArgumentOfThatNameAndKind() {}
consteval ArgDef Require(uint8_t slot, std::string_view name, uint8_t kind) {
  const ArgDef def = FindArg(slot, name);
  if (!def.found || def.kind != kind) NoArgumentOfThatNameAndKind();
  return def;
}
}  // namespace detail

consteval NumberArg Number(uint8_t slot, std::string_view name) {
  return {detail::Require(slot, name, qbn::kArgNumber).id};
}
consteval TextArg Text(uint8_t slot, std::string_view name) { return {detail::Require(slot, name, qbn::kArgText).id}; }
consteval RawArg Raw(uint8_t slot, std::string_view name) { return {detail::Require(slot, name, qbn::kArgRaw).id}; }

}  // namespace cmd
