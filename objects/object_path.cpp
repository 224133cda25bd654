#include "objects/object_path.h"

#include "base/sjis.h"
#include "core/errors.h"
#include "objects/object_errors.h"

const std::array<uint8_t, 256> g_PathControlChars = [] {
  std::array<uint8_t, 256> t{};
  t['.'] = t['/'] = t[':'] = 1;
  return t;
}();

namespace {

// Width of the character at `i`, at least 1 so that a walk always advances.
size_t CharStep(std::string_view s, size_t i) {
  size_t w = SjisCharWidth(s, i);
  return w == 0 ? 1 : w;
}

bool HasControlChar(std::string_view s) {
  for (size_t i = 0; i < s.size(); i += CharStep(s, i)) {
    if (g_PathControlChars[static_cast<uint8_t>(s[i])] && SjisCharWidth(s, i) <= 1) return true;
  }
  return false;
}

int ReportBadPath(std::string_view path) {
  ReportScriptErrorF(kErrObjectPathInvalid, true, path);
  return -1;
}

// Removes the last element (with its '/') from a normalised path.
void DropLastElement(std::string& out) {
  if (out.empty()) return;
  std::string_view v(out);
  if (v.back() == '/') v.remove_suffix(1);
  out.resize(LastElementStart(v));
}

}  // namespace

size_t FindPathSlash(std::string_view path, size_t from) {
  for (size_t i = from; i < path.size(); i += CharStep(path, i)) {
    if (path[i] == '/' && SjisCharWidth(path, i) <= 1) return i;
  }
  return std::string_view::npos;
}

size_t LastElementStart(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += CharStep(path, i)) {
    if (path[i] == '/' && SjisCharWidth(path, i) <= 1) start = i + 1;
  }
  return start;
}

int ResolveObjectPath(std::string& out, std::string_view name, std::string_view currentPath, bool spacesAllowed) {
  // A plain name (the empty name included) is taken relative to the current path as it stands.
  if (!HasControlChar(name)) {
    std::string joined;
    joined.reserve(currentPath.size() + 1 + name.size());
    if (!currentPath.empty()) {
      joined.append(currentPath);
      joined.push_back('/');
    }
    joined.append(name);
    if (joined.size() > kObjectPathMax) return ReportBadPath(joined);
    out = std::move(joined);
    return 0;
  }

  // Scripts that run every frame name the same objects each time: the last path worked out is kept.
  thread_local struct {
    std::string name, current, out;
    bool spacesAllowed = false;
    int kind = -1;
  } last;
  if (last.kind >= 0 && last.spacesAllowed == spacesAllowed && last.name == name && last.current == currentPath) {
    out = last.out;
    return last.kind;
  }

  std::string work;
  if (name[0] == ':') {
    std::string_view rest = name.substr(1);
    if (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
    work.assign(rest);
  } else {
    work.reserve(currentPath.size() + 1 + name.size());
    work.append(currentPath);
    if (!currentPath.empty()) work.push_back('/');
    // A leading '/' does not make a path absolute.
    work.append(name[0] == '/' ? name.substr(1) : name);
  }
  if (work.size() > kObjectPathMax) return ReportBadPath(work);
  if (work.empty()) {
    // ":" and ":/" name the top of the kind: the empty path, never what `out` held before.
    out.clear();
    return 0;
  }

  std::string result;
  result.reserve(work.size());
  std::string_view w(work);
  size_t i = 0;
  while (i < w.size()) {
    while (i < w.size() && w[i] == '/') result.push_back(w[i++]);
    if (i >= w.size()) break;
    size_t start = i;
    while (i < w.size()) {
      size_t step = CharStep(w, i);
      if (step == 1 && w[i] == '/') break;
      if (step == 1 && w[i] == ' ' && !spacesAllowed) return ReportBadPath(work);
      i += step;
    }
    if (i < w.size()) ++i;  // the '/' that ends an element belongs to it
    std::string_view element = w.substr(start, i - start);
    if (element == "../") {
      DropLastElement(result);
    } else if (element != "./") {
      result.append(element);
    }
  }
  int kind = 0;
  if (!result.empty() && result.back() == '/') {
    result.pop_back();
    kind = 1;
  }
  last.name.assign(name);
  last.current.assign(currentPath);
  last.out = result;
  last.spacesAllowed = spacesAllowed;
  last.kind = kind;
  out = std::move(result);
  return kind;
}
