/*
 * Finds the mutable globals of a build that no start-value list covers. MutableGlobals reads a
 * symbol-table dump and keeps the symbols of writable sections that are neither compiler-made nor
 * function-local, and SourceOfObject maps an object's path to its source. ParseLists and
 * FindDeclaration read a source as tokens from Tokens, without comments or literals. Check passes
 * a global that is listed, names a list, is const or of a synchronisation type, or matches a line
 * from ParseAllowlist; it reports every other global and every allowlist line that matched none.
 */
#include "tests/start_values/start_value_rules.h"

#include <algorithm>
#include <cctype>

namespace startvalues {
namespace {

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A section matches its base or a dotted subsection of it: ".data.x" matches ".data", but
// ".database" does not, since the character after the base must be a dot.
bool SectionIs(std::string_view section, std::string_view base) {
  return section == base || (section.starts_with(base) && section.size() > base.size() && section[base.size()] == '.');
}

bool WritableSection(std::string_view section) {
  // Tested first, since SectionIs would otherwise count it as a subsection of .data.
  if (SectionIs(section, ".data.rel.ro")) return false;
  return SectionIs(section, ".data") || SectionIs(section, ".bss") || SectionIs(section, ".tdata") ||
         SectionIs(section, ".tbss");
}

// What the compiler and the sanitizers put into the writable sections beside the program's own globals.
bool MadeByTheCompiler(std::string_view name) {
  for (std::string_view prefix : {".", "__odr_asan", "__asan", "__tls_guard", "__sancov", "__tsan", "_GLOBAL__",
                                  "DW.ref.", "guard variable for ", "vtable for ", "construction vtable for ",
                                  "typeinfo for ", "typeinfo name for ", "VTT for ", "reference temporary ", "{lambda"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// A static inside a function ("Folder()::lists", "F(int)::{lambda()#1}::x"): per-call-site state, not a
// namespace-scope global.
bool FunctionLocal(std::string_view name) {
  std::string n(name);
  // The 21 characters of "(anonymous namespace)" are removed first, or "(anonymous
  // namespace)::g_x" would match ")::" like a function's parameter list.
  for (size_t at; (at = n.find("(anonymous namespace)")) != std::string::npos;) n.erase(at, 21);
  return n.find(")::") != std::string::npos;
}

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The source as identifiers and single punctuation characters, without comments and literals.
std::vector<std::string> Tokens(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  // True at the start and after each line end until a non-space character, so only a '#' that
  // opens a line starts a directive.
  bool lineStart = true;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') lineStart = true;
    // A backslash skips two characters, so an escaped line end keeps the directive going.
    if (lineStart && c == '#') {
      // A preprocessor line (continued over escaped line ends) is no declaration.
      while (i < s.size() && s[i] != '\n') i += s[i] == '\\' ? 2 : 1;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
    if (s.substr(i, 2) == "//") {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (s.substr(i, 2) == "/*") {
      i = s.find("*/", i + 2);
      if (i == std::string_view::npos) break;
      i += 2;
    } else if (c == 'R' && s.substr(i, 2) == "R\"") {
      // A raw string ends at a close paren, its delimiter and a quote: R"x(a)x" closes at )x", so
      // quotes inside it are passed over.
      const size_t open = s.find('(', i + 2);
      if (open == std::string_view::npos) break;
      const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
      i = s.find(close, open + 1);
      if (i == std::string_view::npos) break;
      i += close.size();
    } else if (c == '"' || c == '\'') {
      // Skips the opening quote, then escaped characters two at a time, then the closing quote.
      ++i;
      while (i < s.size() && s[i] != c) i += s[i] == '\\' ? 2 : 1;
      ++i;
    } else if (IdentStart(c)) {
      const size_t b = i;
      while (i < s.size() && IdentChar(s[i])) ++i;
      out.emplace_back(s.substr(b, i - b));
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < s.size() && (IdentChar(s[i]) || s[i] == '.' || s[i] == '\'')) ++i;
      // A number with its suffix, digit separators and point, such as 1'000.5f, becomes the single
      // token "0".
      out.emplace_back("0");
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) out.emplace_back(1, c);
      ++i;
    }
  }
  return out;
}

bool Closing(const std::string& t) { return t == ")" || t == "]" || t == ">"; }
bool Opening(const std::string& t) { return t == "(" || t == "[" || t == "<"; }

// Types whose objects hold no value a test could leave behind for the next: they only order threads.
bool SynchronisationType(const std::vector<std::string>& type) {
  // Compares single tokens, so "std::mutex", which Tokens splits into std, :, :, mutex, matches on
  // "mutex".
  for (const std::string& t : type)
    for (const char* sync : {"mutex", "recursive_mutex", "timed_mutex", "recursive_timed_mutex", "shared_mutex",
                             "condition_variable", "condition_variable_any", "once_flag", "CriticalSection"})
      if (t == sync) return true;
  return false;
}

}  // namespace

// Returns the first occurrence of name that looks like a definition, or found false when none
// does; i runs from 1 to one short of the end, so both neighbours exist.
Declaration FindDeclaration(std::string_view sourceText, const std::string& name) {
  const std::vector<std::string> t = Tokens(sourceText);
  Declaration d;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] != name) continue;
    // A definition: "type name;" "type name = ..." "type name{...}" "type name[N]" or a later declarator "..., name".
    const std::string& next = t[i + 1];
    const std::string& prev = t[i - 1];
    if (next != ";" && next != "=" && next != "{" && next != "[" && next != ",") continue;
    // The token before must end a type (an identifier, '>', '*' or '&') or be the comma after an
    // earlier declarator.
    if (!(IdentStart(prev[0]) || prev == ">" || prev == "*" || prev == "&" || prev == ",")) continue;
    if (prev == "return" || prev == "case" || prev == "delete") continue;
    // Back to the statement's start (after a `;` or a brace); brackets in between are passed whole.
    size_t b = i;
    int depth = 0;
    while (b > 0) {
      const std::string& k = t[b - 1];
      if (depth == 0 && (k == ";" || k == "{" || k == "}")) break;
      if (Closing(k)) ++depth;
      if (Opening(k) && depth > 0) --depth;
      --b;
    }
    // The type: from there up to the first declarator of the statement.
    std::vector<std::string> type;
    depth = 0;
    // Trace for "int a = 0, b;" with name b: the type collects int and a, stops at the top-level
    // '=', and the pop below leaves int.
    for (size_t k = b; k < i; ++k) {
      if (Opening(t[k])) ++depth;
      if (Closing(t[k])) --depth;
      if (depth == 0 && (t[k] == "=" || t[k] == ",")) break;
      type.push_back(t[k]);
    }
    // Drop the first declarator's own name when `name` is a later one ("int a = 0, b;").
    if (prev == "," && !type.empty()) type.pop_back();
    size_t first = 0;
    while (first < type.size() && (type[first] == "static" || type[first] == "inline" || type[first] == "extern" ||
                                   type[first] == "thread_local"))
      ++first;
    bool pointer = false;
    // With a '*' in the type, a leading const belongs to the pointee: "const char* p" is not
    // const, while "const char* const p" is, by the const just before the name.
    for (size_t k = first; k < type.size(); ++k) pointer = pointer || type[k] == "*";
    const bool leadingConst = first < type.size() && (type[first] == "const" || type[first] == "constexpr");
    d.found = true;
    d.isConst = (leadingConst && !pointer) || (i > 0 && t[i - 1] == "const");
    // Any token naming a synchronisation type sets this, even as a template argument.
    d.synchronisation = SynchronisationType(type);
    return d;
  }
  return d;
}

std::vector<Global> MutableGlobals(std::string_view text) {
  std::vector<Global> out;
  std::string object;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // "path/x.cpp.o:     file format elf64-x86-64"
    const size_t format = line.find(":     file format ");
    if (format != std::string_view::npos) {
      // Symbols take the object of the last header line seen; symbols before any header get an
      // empty object.
      object = std::string(line.substr(0, format));
      continue;
    }
    // "0000000000000000 l     O .bss\t0000000000000004 (anonymous namespace)::g_x"
    const size_t tab = line.find('\t');
    const size_t space = line.find(' ');
    // A symbol line needs a tab after its section and room for the 7-character flag field between
    // the first space and the tab; in the example above the flags are "l     O" and the section
    // trims to ".bss".
    if (tab == std::string_view::npos || space == std::string_view::npos || space + 9 > tab) continue;
    const std::string_view flags = line.substr(space + 1, 7);
    if (flags[5] == 'd' || flags[6] == 'F' || flags[6] == 'f') continue;  // sections, debug info, functions, files
    const std::string_view section = Trim(line.substr(space + 8, tab - space - 8));
    if (!WritableSection(section)) continue;
    const std::string_view rest = line.substr(tab + 1);
    const size_t nameAt = rest.find(' ');
    if (nameAt == std::string_view::npos) continue;
    std::string_view name = Trim(rest.substr(nameAt + 1));
    for (std::string_view visibility : {".hidden ", ".protected ", ".internal "})
      if (name.starts_with(visibility)) name.remove_prefix(visibility.size());
    if (name.empty() || MadeByTheCompiler(name) || FunctionLocal(name)) continue;
    out.push_back({object, std::string(name), std::string(section)});
  }
  return out;
}

// Strips each trailing [abi:...] tag, then returns what follows the last "::" outside brackets:
// "ns::Box<a::b>::g_x[abi:cxx11]" gives "g_x".
std::string PlainName(std::string_view q) {
  while (q.ends_with(']')) {
    const size_t tag = q.rfind("[abi:");
    if (tag == std::string_view::npos) break;
    q = q.substr(0, tag);
  }
  int depth = 0;
  for (size_t i = q.size(); i-- > 0;) {
    const char c = q[i];
    if (c == ')' || c == '>') ++depth;
    if (c == '(' || c == '<') --depth;
    if (depth == 0 && c == ':' && i > 0 && q[i - 1] == ':') return std::string(q.substr(i + 1));
  }
  return std::string(q);
}

// For each "StartValues name(" or "{", name goes into lists, and the last identifier of each later
// argument goes into listed: StartValues kF(folder, g_a, ns::g_b) lists g_a and g_b, but not
// folder.
Lists ParseLists(std::string_view sourceText) {
  Lists out;
  const std::vector<std::string> t = Tokens(sourceText);
  for (size_t i = 0; i + 2 < t.size(); ++i) {
    if (t[i] != "StartValues" || !IdentStart(t[i + 1][0]) || (t[i + 2] != "(" && t[i + 2] != "{")) continue;
    out.lists.insert(t[i + 1]);
    // The arguments after the first (the folder's list): each names a global, perhaps qualified.
    int depth = 0, arg = 0;
    std::string last;
    for (size_t j = i + 2; j < t.size(); ++j) {
      const std::string& k = t[j];
      if (k == "(" || k == "{" || k == "[") {
        ++depth;
        if (depth == 1) continue;
      }
      if (k == ")" || k == "}" || k == "]") --depth;
      if (depth == 0 || (depth == 1 && k == ",")) {
        if (arg > 0 && !last.empty()) out.listed.insert(last);
        last.clear();
        ++arg;
        if (depth == 0) break;
        continue;
      }
      if (IdentStart(k[0])) last = k;
    }
  }
  return out;
}

// Reads lines of file, names and reason, skipping blank lines and '#' lines; n counts every line
// from 1, and pos <= size lets a last line without a line end be read.
std::vector<AllowEntry> ParseAllowlist(std::string_view text, std::vector<std::string>& errors) {
  std::vector<AllowEntry> out;
  size_t pos = 0;
  for (int n = 1; pos <= text.size(); ++n) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    AllowEntry e;
    e.line = n;
    const size_t a = line.find_first_of(" \t");
    e.file = std::string(line.substr(0, a));
    line = a == std::string_view::npos ? std::string_view() : Trim(line.substr(a));
    const size_t b = line.find_first_of(" \t");
    e.name = std::string(line.substr(0, b));
    e.reason = b == std::string_view::npos ? "" : std::string(Trim(line.substr(b)));
    if (e.name.empty() || e.reason.empty()) {
      errors.push_back("line " + std::to_string(n) + ": give the file, the globals and why they need no start value");
      continue;
    }
    // Several globals of a file may share a line and its reason: "g_a,g_b".
    const std::string names = e.name;
    // Splits at commas through the end; empty pieces, as in "g_a,,g_b", add nothing, and each
    // piece keeps the line's file, number and reason.
    for (size_t at = 0; at <= names.size();) {
      const size_t comma = std::min(names.find(',', at), names.size());
      e.name = names.substr(at, comma - at);
      if (!e.name.empty()) out.push_back(e);
      at = comma + 1;
    }
  }
  return out;
}

// A global with no source in sources can pass only by the allowlist; every allowlist line that
// matches is marked used, because the inner loop does not stop at a match.
std::vector<std::string> Check(const std::map<std::string, std::set<std::string>>& globals,
                               const std::map<std::string, std::string>& sources,
                               const std::vector<AllowEntry>& allowed, std::string_view allowlistName) {
  std::vector<std::string> errors;
  std::vector<bool> used(allowed.size(), false);
  for (const auto& [file, names] : globals) {
    const auto src = sources.find(file);
    const Lists lists = src == sources.end() ? Lists{} : ParseLists(src->second);
    for (const std::string& name : names) {
      if (lists.lists.count(name) || lists.listed.count(name)) continue;
      if (src != sources.end()) {
        const Declaration d = FindDeclaration(src->second, name);
        if (d.isConst || d.synchronisation) continue;
      }
      bool isAllowed = false;
      for (size_t i = 0; i < allowed.size(); ++i) {
        const std::string& pattern = allowed[i].name;
        const bool match =
            pattern.ends_with('*') ? name.starts_with(pattern.substr(0, pattern.size() - 1)) : name == pattern;
        if (allowed[i].file == file && match) isAllowed = used[i] = true;
      }
      if (!isAllowed) errors.push_back(file + ": " + name);
    }
  }
  for (size_t i = 0; i < allowed.size(); ++i)
    if (!used[i])
      errors.push_back(std::string(allowlistName) + ":" + std::to_string(allowed[i].line) + ": " + allowed[i].file +
                       " " + allowed[i].name + " names no unlisted mutable global of the build: remove the line");
  return errors;
}

// "b/CMakeFiles/t.dir/src/a.cpp.o" gives "src/a.cpp": the text after the first ".dir/" that
// follows the last "CMakeFiles/", without ".o". Any other path gives an empty string.
std::string SourceOfObject(std::string_view objectPath) {
  const size_t files = objectPath.rfind("CMakeFiles/");
  if (files == std::string_view::npos) return {};
  const size_t dir = objectPath.find(".dir/", files);
  if (dir == std::string_view::npos || !objectPath.ends_with(".o")) return {};
  const std::string_view rest = objectPath.substr(dir + 5);
  return std::string(rest.substr(0, rest.size() - 2));
}

}  // namespace startvalues
