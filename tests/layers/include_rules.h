// Holds every source file to the layer table in cmake/layers.txt: which folders may include which, and who may
// touch SDL/OpenGL. Pure functions on text, so tests can feed made-up files under made-up paths.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

struct Row {
  std::string folder;                // root-relative, no trailing slash
  std::vector<std::string> folders;  // folder entries
  std::vector<std::string> headers;  // single-header entries
  bool any = false;                  // `*`
  bool sdl = false;                  // may include SDL/GL headers
};

struct Table {
  std::vector<Row> rows;
  std::vector<std::string> errors;  // problems in the table text itself
};

Table ParseLayerTable(std::string_view text);

// The row with the longest folder prefix of `path`, or nullptr.
const Row* RowOf(const Table& table, std::string_view path);

// Errors of one file, given its root-relative path and its text.
std::vector<std::string> CheckFile(const Table& table, std::string_view path, std::string_view text);

// Errors of every source file under `root`, sorted by path.
std::vector<std::string> CheckTree(const Table& table, const std::filesystem::path& root);

}  // namespace layers
