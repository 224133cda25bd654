// `qvmake build SRC OUT`: turns a folder of assembler sources, images and sounds into a playable game folder.
//
// SRC holds:
//   game.cfg     optional settings of the compiled configuration, one "name = value" per line: width, height,
//                title, threaded, debug, sound, resizable, frame (the frame option), showatstart
//   *.qvs        assembler sources (UTF-8): one script file each, numbered in the order of their paths; the file
//                holding SYSTEM_START starts the game
//   qvcfg.dat    optional settings file (else one with every setting 0 is written)
//   anything else is copied as it is (images, sounds, ...), keeping its path
// OUT receives qvcfg.dat and either the loose files (qvbin\*.qbn and the copied files) or, with packing, one pack
// data.qpf holding them and the movies beside it (the engine reads movies from the game folder alone). A picture,
// sound or movie that a script names and SRC lacks is warned of (tools/qvmake/file_references.h); the game is built
// all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameBuildOptions {
  bool pack = false;
  bool compress = false;  // pack entries compressed
  uint32_t keyWord = 0;   // 0: the engine's own script key
};

// False with a message in `error` (an assembler error names its source file and line). The warnings go to
// `warnings` when given.
bool BuildGameFolder(const std::string& srcFolder, const std::string& outFolder, const GameBuildOptions& options,
                     std::string& error, std::vector<std::string>* warnings = nullptr);

struct GameFiles;
struct AssembleError;
// The compiled files of a source folder's *.qvs and game.cfg alone, named as the engine looks them up
// ("qvbin\\qvt.qbn"), and the warnings of the files its scripts name and it lacks; false with the fault in `error`
// (UTF-8; the file and line when it has them).
bool CompileSourceFolder(const std::string& srcFolder, GameFiles& compiled, AssembleError& error,
                         std::vector<std::string>& warnings);

// UTF-8 to Shift-JIS; false when a character has no Shift-JIS form.
bool Utf8ToShiftJis(const std::string& in, std::string& out);
// Shift-JIS to UTF-8; false when the text is no Shift-JIS.
bool ShiftJisToUtf8(const std::string& in, std::string& out);
