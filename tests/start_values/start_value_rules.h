// Finds the engine's mutable globals that no StartValues list puts back between tests. Each test program runs all
// its tests in one process, so a global left out of its file's list carries one test's state into the next.
//
// The globals come from the build's object files (objdump's symbol table: writable data, bss and thread-local
// storage); the lists from the source text of the file that defines them. Pure functions on text, so a test can
// feed made-up symbol tables and sources.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace startvalues {

struct Global {
  std::string object;  // the object file, as objdump names it
  std::string name;    // demangled, qualified
  std::string section;
};

// The namespace-scope (and class-static) mutable globals in the output of `objdump -t -C` over one or more object
// files: symbols of writable data, bss and thread-local sections. Left out: read-only data (also `.data.rel.ro`),
// function-local statics and their guards, and what the compiler and the sanitizers add (vtables, typeinfo,
// `__odr_asan.*`, `__tls_guard`, `DW.ref.*`).
std::vector<Global> MutableGlobals(std::string_view objdumpText);

// The last component of a qualified name, without ABI tags: "plat::(anonymous namespace)::g_x[abi:cxx11]" -> "g_x".
std::string PlainName(std::string_view qualified);

// The file's StartValues lists: the globals they name (by plain name) and the names of the lists themselves.
struct Lists {
  std::set<std::string> listed;
  std::set<std::string> lists;
};
Lists ParseLists(std::string_view sourceText);

// How the file defines a global: whether it is found, read-only (a const object that is made at start-up lies in a
// writable section too), or a synchronisation object (a mutex, a condition variable, a once flag, a critical
// section), which holds no value a test could leave behind.
struct Declaration {
  bool found = false;
  bool isConst = false;
  bool synchronisation = false;
};
Declaration FindDeclaration(std::string_view sourceText, const std::string& name);

// Globals that need no list, with the reason: "<file> <name>[,<name>...] <reason...>" a line, `#` comments; a name
// ending in `*` stands for every name it begins (a file's tables of one kind). One entry for each name.
struct AllowEntry {
  std::string file, name, reason;
  int line = 0;
};
std::vector<AllowEntry> ParseAllowlist(std::string_view text, std::vector<std::string>& errors);

// "file: name" for each global of `globals` (file -> plain names) that its file's `sources` text defines as mutable
// and not synchronisation, and that is neither in a list of the file nor allowed; and an error line for each
// allowlist entry that names no such global.
std::vector<std::string> Check(const std::map<std::string, std::set<std::string>>& globals,
                               const std::map<std::string, std::string>& sources,
                               const std::vector<AllowEntry>& allowed, std::string_view allowlistName);

// The source file an object of the build was compiled from: ".../CMakeFiles/qv_render.dir/render/compositor.cpp.o"
// -> "render/compositor.cpp"; empty when the path is not of that form.
std::string SourceOfObject(std::string_view objectPath);

}  // namespace startvalues
