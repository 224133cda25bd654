// The script-compiler link: a game run from its sources starts the compiler (`qvmake qv`, beside qvrun), which
// assembles the folder's *.qvs and hands the compiled files over through two named shared-memory blocks; they
// become the compiler-link source of the file lookup for the whole run.
//
// Both blocks are named after the link's name ("<pid>-<16 hex digits>": our process id and a random part), which
// the compiler gets in QV_LINK_NAME. Block 1 ("/ORMELACompilerFileMapObject." + name, 512 bytes): 0 done
// (compiler), 4 block 2 ready (runtime), 12 result byte (1 success), 16 file count, 20 block 2's size (0 means 16),
// 128 version 500, 132 the program folder, on return the folder to work in. Block 2
// ("/ORMELACompilerFileMapObject2." + name): the files, or with result byte 2 the report of a fault in the sources
// (files/compiler_link_block.h). Both are mode 0600.
#pragma once

#include <string>

// Where the compiler is: empty means the qvmake beside the running program (tests name a program of their own).
extern std::string g_CompilerProgram;

// 0 when the compiler exists. Else 1 after a box that names the compiler looked for (the start-up must stop), or 2
// after a line on stderr when compiled files in qvbin on disk can run the game instead.
int CheckCompilerPresent();
// 0 when the compiled files are in place (or no compiler is to be run: the folder holds no *.qvs), 1 or -1 when the
// start-up must stop. A fault in the sources is shown as a running script's error is (file, line, text).
int StartCompilerLink();
