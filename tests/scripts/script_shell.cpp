/*
 * Helpers for the script tests: they write executable fake programs, run one sourced scripts/lib
 * piece under bash, and read back what it leaves behind, such as pid files, line counts,
 * zombie-or-gone process state from /proc, and key=value fields in its output.
 */
#include "tests/scripts/script_shell.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

void WriteProgram(const TempDir& dir, const std::string& name, const std::string& body) {
  dir.Write(name, "#!/bin/sh\n" + body);
  chmod((dir / name).c_str(), 0755);
}

ProcessResult RunPiece(const std::string& lib, const std::string& script, const std::vector<std::string>& args,
                       const std::vector<std::string>& env, int timeoutMs) {
  // Inside bash -c, the library path after the script becomes $0, which is what the script
  // sources, and the args become $1 onward. exec 1>&2 sends stdout to stderr, so both streams
  // arrive together.
  std::vector<std::string> argv = {"/bin/bash", "-c", "set -euo pipefail; exec 1>&2; source \"$0\"; " + script,
                                   std::string(QV_SOURCE_DIR) + "/scripts/lib/" + lib};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env, timeoutMs);
}

std::vector<pid_t> ReadPids(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream in(path);
  // Reading stops at the first token that is not a number, and ids of zero or below are dropped.
  for (long pid; in >> pid;)
    if (pid > 0) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

int LineCount(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // With no stat file, no process by that id is left.
  if (!std::getline(stat, line)) return true;
  // "pid (name) S ...": the state follows the name's closing parenthesis.
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::string Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const size_t begin = at + key.size() + 1;
  // When no blank or newline follows, npos makes substr take the rest of the text, so "a=1
  // xvfb=12" with key "xvfb" gives "12".
  return text.substr(begin, text.find_first_of(" \n", begin) - begin);
}
