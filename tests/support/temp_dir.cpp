/*
 * Makes a fresh folder under the system temporary directory for each TempDir and reads and writes
 * files named relative to it. The destructor deletes the folder with everything in it. If mkdtemp
 * fails, the object falls back to "/tmp/", which the destructor then leaves in place.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "qvtest-XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  path_ = made ? std::string(made) + "/" : std::string("/tmp/");
}

TempDir::~TempDir() {
  std::error_code ec;
  if (path_ != "/tmp/") std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  std::filesystem::path p(path_ + relative);
  // Creating the parent folders first lets a nested name such as "a/b.bin" be written into an
  // empty folder.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::Write(const std::string& relative, const std::string& text) const {
  Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> TempDir::Read(const std::string& relative) const {
  std::ifstream f(path_ + relative, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& relative) const { return std::filesystem::exists(path_ + relative); }
