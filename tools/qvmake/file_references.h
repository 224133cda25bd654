// The pictures, sounds and movies that scripts name by a literal `file=` (cg, sound, movie) and a source folder does
// not hold, found the way the engine looks names up: '\' and '/' alike, "." and ".." resolved, letters of any case,
// and a picture or sound named without its extension tried with each extension of the configuration's candidate
// lists. The engine draws a missing picture as nothing and plays a missing sound as silence without a word, so
// `qvmake build` warns of them, as a compiler would. A name computed when the script runs is not looked at.
#pragma once

#include <string>
#include <vector>

#include "tools/qvmake/assembler.h"

// One warning per missing name, at its first use: "main.qvs:12: warning: ...". `scriptNames` are the scripts' names
// as shown (UTF-8), in the order of `game.scripts`; `folderFiles` the source folder's files, relative, '/' between
// folders (Shift-JIS, as the scripts spell names).
std::vector<std::string> MissingFileWarnings(const AssembledGame& game, const std::vector<std::string>& scriptNames,
                                             const EngineConfigSpec& config,
                                             const std::vector<std::string>& folderFiles);

// Which of `folderFiles` (as above) are movies: a movie command names it by a literal, or its name ends as a movie
// file's does (.mpg .mpeg .m1v .m2v .mp4 .webm .wmv .avi), for a name computed when the script runs. The engine
// reads movies from the game folder alone, never from a pack.
std::vector<bool> MovieFiles(const AssembledGame& game, const std::vector<std::string>& folderFiles);
