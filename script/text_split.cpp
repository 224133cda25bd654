#include "script/text_split.h"

#include <string>

#include "base/sjis.h"

namespace {

// The width of the character at i: a lead byte takes its trail byte only when the trail lies inside the file.
size_t CharWidth(std::string_view file, size_t i) {
  return IsSjisLead(static_cast<uint8_t>(file[i])) && i + 1 < file.size() ? 2 : 1;
}

// Steps over a line end at i (CR LF, CR or LF).
size_t SkipLineEnd(std::string_view file, size_t i) {
  return file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n' ? i + 2 : i + 1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view Cut(std::string_view text, size_t max) {
  return text.size() > max ? text.substr(0, SjisCutLength(text, max)) : text;
}

// The shared walk of the CSV reader and counter. `emit` receives each stored field; `lineWithoutComma` is called
// for a line that ends holding text but no comma.
template <typename Emit, typename Lone>
void WalkCsv(std::string_view file, Emit&& emit, Lone&& lineWithoutComma) {
  size_t i = 0, start = 0;
  bool dq = false, sq = false, started = false, lineEmpty = true, comma = false;
  // The file's end counts as a line end, as if CR LF followed it.
  while (i <= file.size()) {
    if (i == file.size() || IsLineEnd(file[i])) {
      if (comma)
        emit(file.substr(start, i - start));
      else if (lineEmpty)
        emit(std::string_view("", 0));
      else
        lineWithoutComma();
      if (i == file.size()) break;
      i = SkipLineEnd(file, i);
      start = i;
      dq = sq = started = comma = false;
      lineEmpty = true;
      continue;
    }
    const char c = file[i];
    if ((c == ' ' || c == '\t') && !started) {
      start = ++i;
    } else if (c == ',' && !dq && !sq) {
      emit(file.substr(start, i - start));
      comma = true;
      lineEmpty = false;
      started = false;
      start = ++i;
    } else {
      if (c == '"') dq = !dq;
      if (c == '\'') sq = !sq;
      started = true;
      lineEmpty = false;
      i += CharWidth(file, i);
    }
  }
}

}  // namespace

void SplitCsvFields(std::string_view file, const std::function<void(std::string_view)>& field) {
  WalkCsv(
      file, [&](std::string_view f) { field(Cut(f, kCsvFieldMax)); }, [] {});
}

int64_t CountCsvFields(std::string_view file) {
  int64_t count = 0;
  // Every comma outside quotes ends a field, and every line with a comma or text ends one more; a line of blanks
  // counts nothing.
  size_t i = 0;
  bool dq = false, sq = false, held = false;
  while (i <= file.size()) {
    if (i == file.size() || IsLineEnd(file[i])) {
      if (held) ++count;
      if (i == file.size()) break;
      i = SkipLineEnd(file, i);
      dq = sq = held = false;
      continue;
    }
    const char c = file[i];
    if (c == ',' && !dq && !sq) {
      ++count;
      held = true;
      ++i;
    } else if (c == ' ' || c == '\t') {
      ++i;
    } else {
      if (c == '"') dq = !dq;
      if (c == '\'') sq = !sq;
      held = true;
      i += CharWidth(file, i);
    }
  }
  return count;
}

int64_t SplitTextLines(std::string_view file, int64_t maxLines,
                       const std::function<void(int64_t index, std::string_view text)>& line) {
  int64_t index = 0;
  std::string text;
  bool full = false;  // the line reached its cut: the rest of it is skipped
  size_t i = 0;
  // The file's end counts as a line end, as if CR LF followed it.
  while (index < maxLines && i <= file.size()) {
    if (i == file.size() || IsLineEnd(file[i])) {
      text.push_back('\r');
      line(index++, text);
      text.clear();
      full = false;
      if (i == file.size()) {
        ++i;
        break;
      }
      i = SkipLineEnd(file, i);
      continue;
    }
    const size_t w = CharWidth(file, i);
    if (!full && text.size() + w <= kTextLineMax)
      text.append(file.data() + i, w);
    else
      full = true;
    i += w;
  }
  line(index, text);
  line(index + 1, std::string_view("", 0));
  return index + 2;
}
