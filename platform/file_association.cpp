#include "platform/file_association.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/process.h"
#include "platform/program_reaper.h"

namespace plat {

namespace {

// The questions of one query together may take this long; a desktop whose database hangs must not hold the game
// for longer.
constexpr auto kQueryLimit = std::chrono::milliseconds(2000);
using Clock = std::chrono::steady_clock;

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The first line of what xdg-mime answered, without blanks around it; empty when it failed, said nothing or had no
// time left before `deadline`. xdg-mime is a script whose helpers may leave its process group: it runs under a
// reaper, which ends all of them with it.
std::string AskXdgMime(const char* what, const std::string& subject, Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return {};
  std::string out;
  int code = -1;
  if (!RunReapedProgramForOutput({"xdg-mime", "query", what, subject}, out, code, 4096, static_cast<uint32_t>(left)) ||
      code != 0)
    return {};
  return Trimmed(out.substr(0, out.find('\n')));
}

// Where desktop entries are looked for, the user's own first.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home)
    folders.push_back(std::string(home) + "/applications/");
  else if (const char* h = std::getenv("HOME"); h && *h)
    folders.push_back(std::string(h) + "/.local/share/applications/");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string all = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  for (size_t i = 0; i <= all.size();) {
    size_t j = all.find(':', i);
    if (j == std::string::npos) j = all.size();
    if (j > i) folders.push_back(all.substr(i, j - i) + "/applications/");
    i = j + 1;
  }
  return folders;
}

// The program word of a desktop entry's Exec key (quotes and escapes removed); empty when the entry is not found.
std::string ExecProgram(const std::string& entry) {
  for (const std::string& folder : ApplicationFolders()) {
    std::ifstream in(folder + entry);
    if (!in) continue;
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
      if (!line.empty() && line[0] == '[') {
        inEntry = Trimmed(line) == "[Desktop Entry]";
        continue;
      }
      if (!inEntry || line.compare(0, 5, "Exec=") != 0) continue;
      const std::string value = Trimmed(line.substr(5));
      std::string word;
      if (!value.empty() && value[0] == '"') {
        for (size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          word += value[i];
        }
      } else {
        word = value.substr(0, value.find_first_of(" \t"));
      }
      return word;
    }
    return {};
  }
  return {};
}

// A program name found through PATH, as a full path; the name itself when it is not there.
std::string InPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const std::string full = FindProgramInPath(program);
  return full.empty() ? program : full;
}

std::string FileTypeBy(const std::string& fileUtf8, Clock::time_point deadline) {
  struct stat st {};
  if (fileUtf8.empty() || stat(fileUtf8.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  // An absolute path: a name starting with '-' must not be taken for an option.
  std::string file = fileUtf8;
  if (file[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    file = std::string(cwd) + "/" + file;
  }
  // Some answers carry parameters ("text/plain; charset=utf-8"); the type alone names the default application.
  const std::string type = AskXdgMime("filetype", file, deadline);
  const std::string bare = Trimmed(type.substr(0, type.find(';')));
  if (bare.empty() || bare[0] == '-' || bare.find_first_of(" \t") != std::string::npos) return {};
  return bare;
}

}  // namespace

std::string DesktopFileType(const std::string& fileUtf8) { return FileTypeBy(fileUtf8, Clock::now() + kQueryLimit); }

std::string AssociatedProgram(const std::string& fileUtf8) {
  // One limit for both questions: a slow first answer leaves the second only what is left of it.
  const Clock::time_point deadline = Clock::now() + kQueryLimit;
  const std::string type = FileTypeBy(fileUtf8, deadline);
  if (type.empty()) return {};
  const std::string entry = AskXdgMime("default", type, deadline);
  if (entry.empty() || entry.find('/') != std::string::npos) return {};
  const std::string program = ExecProgram(entry);
  return program.empty() ? entry : InPath(program);
}

}  // namespace plat
