/*
 * Assembles small script sources into game files and writes them into a temp folder. A zeroed
 * 128-byte qvcfg.dat is added unless the folder already has one. It also reads the error code out
 * of report text.
 */
#include "tests/support/script_game.h"

#include <cstdlib>

bool WriteScriptGame(const TempDir& dir, const std::vector<ScriptSource>& scripts, const AssembleOptions& options,
                     std::string& error) {
  GameFiles files;
  if (!AssembleGame(scripts, options, files, error)) return false;
  for (const auto& f : files.files) dir.Write(f.first, f.second);
  if (!dir.Exists("qvcfg.dat")) dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
  return true;
}

GameFiles MinimalGameFiles() {
  GameFiles files;
  std::string error;
  AssembleGame({{"main.qvs", "SYSTEM_START:\nloop\n  wait frames=1\nendloop\n"}}, AssembleOptions{}, files, error);
  return files;
}

void WriteMinimalGame(const TempDir& dir) {
  for (const auto& f : MinimalGameFiles().files) dir.Write(f.first, f.second);
  if (!dir.Exists("qvcfg.dat")) dir.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));
}

uint32_t ReportedCode(const std::string& text) {
  size_t at = text.find("[内容]\n\n");
  size_t from = at == std::string::npos ? 0 : at + std::string("[内容]\n\n").size();
  // The code must start right at `from` with '['. For example, "[101000] text" after the marker
  // and blank line gives 101000. Without the marker, the text's first character is checked
  // instead, and a '[' with no digits after it gives 0.
  if (from >= text.size() || text[from] != '[') return 0;
  return static_cast<uint32_t>(std::strtoul(text.c_str() + from + 1, nullptr, 10));
}
