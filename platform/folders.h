// Special folders and the mapping of the engine's Shift-JIS, '\'-separated paths onto the file system.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// The application-data folder ($XDG_DATA_HOME, default ~/.local/share) and the documents folder
// ($XDG_DOCUMENTS_DIR, default ~/Documents), UTF-8, without a trailing '/'. The home folder is $HOME, else the
// account's entry in the password database; without either (or when every user may write in it), and without the
// XDG variable, empty (no folder).
std::string AppDataFolder();
std::string DocumentsFolder();
// The home folder ($HOME, else the account's entry in the password database), without a trailing '/'; empty when
// there is none or every user may write in it.
std::string HomeFolder();
// Why there is no home folder for the save roots ("HOME is not set ..."), or empty when there is one.
std::string NoHomeReason();

// The game folder as it is spelled on disk (UTF-8, ending in '/'), and its engine form (Shift-JIS, lower-cased,
// '\'-separated, ending in '\'). An engine path that begins with the engine form maps to the disk spelling.
// Setting the game folder also forgets the folders mapped with MapFolder.
void SetGameFolder(const std::string& diskUtf8, const std::string& engineSjis);
const std::string& GameFolderDisk();
// Another folder whose engine form (Shift-JIS, '\'-separated) stands for a disk folder (UTF-8): a save root under
// the home folder, whose disk name may have no Shift-JIS spelling (an accented user name turns into '?'). An engine
// path that begins with it maps to the disk spelling; the longest of these and the game folder wins.
void MapFolder(const std::string& diskUtf8, const std::string& engineSjis);
// The folder that relative engine paths start from (UTF-8, ending in '/'): the game folder until changed. The
// process's own working folder is never changed. SetCurrentFolder: false, changing nothing, when the path does not
// name a folder.
bool SetCurrentFolder(const std::string& engineSjis);
std::string CurrentFolderDisk();
// The bytes free to this user on the volume that holds the path (UTF-8, on disk); 0 when it cannot be asked.
uint64_t DiskFreeBytes(const std::string& diskUtf8);

// Maps an engine path (Shift-JIS, '\' or '/' separated, absolute or relative to the current folder) to a path on
// disk (UTF-8). Every component that does not exist as spelled is matched case-insensitively against the folder's
// entries; the on-disk spelling is kept. Components that exist nowhere are kept as given (lower-case compare only
// decides which existing entry is meant). Returns nullopt when a name cannot be expressed in UTF-8.
std::optional<std::string> ToDiskPath(const std::string& engineSjis);

// Whole-file helpers on engine paths. ReadWholeFile: nullopt when the file cannot be opened or read, is no
// regular file, or is larger than kMaxWholeFileBytes.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& engineSjis);
// No settings file, save or copied picture comes near this: the engine's file sizes are 32-bit, and a file this large
// in memory would only end the program (a damaged or sparse file can claim any size).
inline constexpr uint64_t kMaxWholeFileBytes = uint64_t{1} << 30;
bool FileExists(const std::string& engineSjis);
bool DeleteFile(const std::string& engineSjis);
// Removes a folder only when it is empty.
bool RemoveEmptyFolder(const std::string& engineSjis);
// Appends bytes, creating the file; false when it cannot be opened.
bool AppendToFile(const std::string& engineSjis, const void* data, size_t size);
// Writes a whole file safely: a temporary file in the same folder, written, flushed to the disk, then renamed over the
// old one, and the folder flushed. A path that is a link is written through: the file at its end is the one replaced
// (in its own folder), and the link stays; the new file keeps the old one's permissions, and a read-only file is
// refused (EACCES). Temporary files that earlier writes of the same file left when their program was killed are removed
// first. On failure the temporary file is removed, the old file is left as it was, and `error` (when given) receives
// the system's error number.
bool WriteFileAtomic(const std::string& engineSjis, const void* data, size_t size, int* error = nullptr);
// Tests: the next WriteFileAtomic fails at its step `step` (1 create, 2 write, 3 flush, 4 close, 5 rename) with
// the error number `error`; 0 clears.
void FailAtomicWriteStepForTests(int step, int error);
// Tests: the next WriteFileAtomic runs `run` just before its step `step` (as above).
void RunAtAtomicWriteStepForTests(int step, std::function<void()> run);
// Makes a folder and every folder above it that is missing. False (with the system's error number in `error`)
// when one cannot be made.
bool CreateFolderPath(const std::string& engineSjisFolder, int* error = nullptr);
// Whether a path on disk (UTF-8) names a folder.
bool IsDiskFolder(const std::string& diskUtf8);
// Whether a temporary file can be made and removed in the folder.
bool FolderWritable(const std::string& engineSjisFolder);

}  // namespace plat
