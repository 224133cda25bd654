/*
 * Turns a script's base name into a located file. The name is first normalised into a lookup key.
 * It is then tried as it stands when it already ends in one of its kind's extensions, or else with
 * each extension of the configured candidate list in turn. Every try goes through LocateFile with
 * type detection on, so a folder hit also gets its type code. Found, nowhere and failure are kept
 * apart, and a failure stops the candidate loop at once.
 */
#include "files/file_lookup.h"

#include "base/sjis.h"
#include "files/file_access.h"
#include "files/reset_for_tests.h"
#include "platform/file_read.h"

// By default images try .png, .bmp, .jpg, .gif, .qdg, .webp, .qoi, .jxl, then .avif, and sounds
// try .ogg, .opus, then .wav.
uint8_t g_ImageExtensionOrder[16] = {2, 1, 3, 4, 5, 6, 8, 9, 7};
uint8_t g_SoundExtensionOrder[8] = {2, 3, 1};
const StartValues kStart(FilesStartValues(), g_ImageExtensionOrder, g_SoundExtensionOrder);

namespace {

constexpr size_t kWorkPathMax = 259;

bool IsPathControl(char c) { return c == '.' || c == '/' || c == ':'; }

// Whether the name holds '.', '/' or ':' at a character start.
bool HasPathControl(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Only single-byte characters are tested, so a Shift-JIS trail byte equal to '/' is not taken
    // for a separator; a width of 0 stops the scan.
    size_t w = SjisCharWidth(s, i);
    if (w == 0) break;
    if (w == 1 && IsPathControl(s[i])) return true;
    i += w;
  }
  return false;
}

bool EndsWithAny(std::string_view name, int kind) {
  if (kind == kLookupImage) {
    // Images test type codes 1..9 (.bmp to .avif) and sounds 10..12, while kLookupAsIs accepts any
    // name.
    for (size_t code = kFileTypeBmp; code <= kFileTypeAvif; ++code)
      if (HasSuffix(name, kFileTypeExtensions[code])) return true;
    return false;
  }
  if (kind == kLookupSound) {
    for (size_t code = kFileTypeWav; code <= kFileTypeOpus; ++code)
      if (HasSuffix(name, kFileTypeExtensions[code])) return true;
    return false;
  }
  return kind == kLookupAsIs;
}

// Locates `candidate` (as `foundName`).
LookupResult TryCandidate(LoadedFile& record, std::string& foundName, const std::string& candidate) {
  // A candidate over 260 bytes fails with no search rather than being cut. foundName keeps the
  // last candidate tried even when that candidate was not found.
  if (candidate.size() > kFoundNameMax) return kLookupFailed;
  foundName = candidate;
  if (LocateFile(record, foundName, 1) < 0) return kLookupFailed;
  // A record source above 0 means found, whatever non-negative value the locator returned.
  return record.source > 0 ? kLookupFound : kLookupNotFound;
}

}  // namespace

bool NormaliseFileName(const std::string& name, std::string& out) {
  // out is cleared first, so a false result leaves it empty.
  out.clear();
  std::string resolved;
  // A name with no '.', '/' or ':' needs no resolving and is taken whole, checked only against the
  // length limit below.
  if (!HasPathControl(name)) {
    resolved = name;
  } else {
    std::string_view work = name;
    // A leading ':' or '/' (or ":/") is dropped, so the result is always relative.
    if (!work.empty() && work[0] == ':') {
      work.remove_prefix(1);
      if (!work.empty() && work[0] == '/') work.remove_prefix(1);
    } else if (!work.empty() && work[0] == '/') {
      work.remove_prefix(1);  // a leading '/' does not make a path absolute
    }
    // The 259-byte limit is checked both before and after resolving.
    if (work.size() > kWorkPathMax) return false;
    size_t i = 0;
    while (i < work.size()) {
      if (work[i] == '/') {  // a run of '/' is copied as it stands
        resolved += '/';
        ++i;
        continue;
      }
      // One element, with the '/' that ends it.
      size_t start = i;
      while (i < work.size()) {
        size_t w = SjisCharWidth(work, i);
        // An undecodable byte advances by one, so the loop always makes progress.
        if (w == 0) w = 1;
        if (w == 1 && work[i] == '/') {
          ++i;
          break;
        }
        i += w;
      }
      std::string_view element = work.substr(start, i - start);
      // For "a/b/../c" the elements are "a/", "b/", "../" and "c": resolved grows to "a/b/", "../"
      // cuts it back to "a/", and "c" gives "a/c". A "../" with nothing before it is dropped.
      if (element == "../") {
        if (resolved.empty()) continue;
        size_t end = resolved.size();
        // The trailing '/' is stepped over so that the search finds the slash before the last
        // element.
        if (resolved.back() == '/') --end;
        size_t slash = SjisFindLast(std::string_view(resolved).substr(0, end), '/');
        resolved.resize(slash == std::string::npos ? 0 : slash + 1);
      } else if (element != "./") {
        resolved += element;
      }
    }
    if (!resolved.empty() && resolved.back() == '/') resolved.pop_back();
  }
  if (resolved.size() > kWorkPathMax) return false;
  ToLowerSjis(resolved);
  ReplaceSjis(resolved, '/', '\\');
  out = std::move(resolved);
  return true;
}

LookupResult ResolveFileExtension(LoadedFile& record, std::string& foundName, std::string& name, int kind) {
  // Backslashes become '/' in the caller's own string before normalising, because the element walk
  // splits on '/' only.
  ReplaceSjis(name, '\\', '/');
  record.source = kSourceNone;
  record.type = 0;
  std::string copy;
  if (!NormaliseFileName(name, copy)) return kLookupFailed;
  // A name that already ends in one of the kind's extensions is taken as it is.
  if (EndsWithAny(copy, kind)) return TryCandidate(record, foundName, copy);
  const uint8_t* list;
  size_t listLength;
  if (kind == kLookupImage) {
    list = g_ImageExtensionOrder;
    listLength = 9;
  } else if (kind == kLookupSound) {
    list = g_SoundExtensionOrder;
    listLength = 3;
  } else {
    return kLookupFailed;
  }
  for (size_t k = 0; k < listLength; ++k) {
    uint8_t b = list[k];
    std::string_view extension;
    if (kind == kLookupImage && b >= 1 && b < kImageListExtensions.size()) extension = kImageListExtensions[b];
    if (kind == kLookupSound && b >= 1 && b < kSoundListExtensions.size()) extension = kSoundListExtensions[b];
    // A list byte outside 1..9 for images or 1..3 for sounds, such as 0, names no extension and is
    // skipped.
    if (extension.empty()) continue;
    const LookupResult r = TryCandidate(record, foundName, copy + std::string(extension));
    // A found candidate or a failure ends the loop; only kLookupNotFound moves on to the next
    // extension.
    if (r != kLookupNotFound) return r;
  }
  return kLookupNotFound;
}

// PathKind 2 is taken as a folder here, just as FindDiskFile takes 1 as a file.
int IsDirectoryPath(const std::string& path) { return plat::PathKind(path) == 2 ? 1 : 0; }
