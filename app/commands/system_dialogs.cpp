// Dialog sub-functions of the system-service command: the save-file questions (25, 26), the one-line text
// question (10201, 10205) and the folder browser (21000). They run on the scripts' thread, which waits for the
// answer while the UI goes on.
#include <algorithm>

#include "app/commands/system_services.h"
#include "app/reset_for_tests.h"
#include "base/sjis.h"
#include "core/debug_log.h"
#include "core/window_record.h"
#include "platform/backend.h"
#include "platform/folders.h"
#include "platform/text_convert.h"

namespace {

constexpr char kSaveTitle[] = "保存する場所を指定してください。";
// Byte limit for both the text shown and the answer kept by the text question.
constexpr size_t kDialogTextMax = 4096;
constexpr size_t kEntryCharsMax = 256;

// Shared by SysTextDialog and SysTextDialogResult: the latest text shown, the latest accepted
// answer, and whether the last question was accepted. A cancelled question leaves the previous
// answer in place.
std::string g_SystemDialogText;
std::string g_SystemDialogResult;
uint8_t g_SystemDialogOk = 0;
const StartValues kStart(AppStartValues(), g_SystemDialogText, g_SystemDialogResult, g_SystemDialogOk);

// Empty input gives an empty result, as does a path the platform cannot turn into a disk path.
std::string DiskPathOf(const std::string& engineSjis) {
  if (engineSjis.empty()) return {};
  auto disk = plat::ToDiskPath(engineSjis);
  return disk ? *disk : std::string();
}

// Asks the backend; true with the answer in Shift-JIS. Every way of not getting one is noted in the debug log.
bool Ask(const plat::DialogRequest& request, std::string& answerSjis) {
  std::string answer, why;
  if (!plat::GetBackend().RunDialog(request, answer, why)) {
    LogEngineLine("A dialog gave no answer: " + why + ".");
    return false;
  }
  // The backend answers in UTF-8, and an answer with no Shift-JIS form counts as no answer.
  auto sjis = plat::Utf8ToSjis(answer);
  if (!sjis) {
    LogEngineLine("A dialog's answer [" + answer + "] has characters the game cannot hold: taken as cancelled.");
    return false;
  }
  answerSjis = std::move(*sjis);
  return true;
}

int32_t SaveDialog(SystemCall& c, const char* filterName, const char* glob) {
  plat::DialogRequest r;
  r.kind = plat::DialogKind::kSaveFile;
  r.title = kSaveTitle;
  r.filterName = filterName;
  r.filterGlob = glob;
  r.initialPath = DiskPathOf(c.ta);
  std::string path;
  // When there is no answer, the result variable is left untouched and the call returns 0. A
  // chosen path is stored with backslashes.
  if (!Ask(r, path)) return 0;
  ReplaceSjis(path, '/', '\\');
  return c.StoreText(path);
}

std::string WindowTitleUtf8() {
  const WindowRecord* w0 = g_Windows[0];
  return w0 ? plat::SjisToUtf8(w0->mName) : std::string();
}

}  // namespace

int32_t SysSaveBmpDialog(SystemCall& c) { return SaveDialog(c, "BMP File", "*.bmp"); }
int32_t SysSavePngDialog(SystemCall& c) { return SaveDialog(c, "PNG File", "*.png"); }

int32_t SysTextDialog(SystemCall& c) {
  g_SystemDialogText = c.ta.substr(0, SjisCutLength(c.ta, kDialogTextMax));
  plat::DialogRequest r;
  r.kind = plat::DialogKind::kTextEntry;
  r.title = WindowTitleUtf8();
  r.text = plat::SjisToUtf8(g_SystemDialogText);
  std::string answer;
  if (Ask(r, answer)) {
    // The field takes at most 256 characters.
    size_t pos = 0;
    // Counts characters, taking each as at least one byte wide so the loop always moves on. For
    // example, 300 one-byte characters keep 256.
    for (size_t chars = 0; chars < kEntryCharsMax && pos < answer.size(); ++chars)
      pos += std::max<size_t>(1, SjisCharWidth(answer, pos));
    // The min keeps the cut inside the answer when the last character's width runs past its end.
    answer.resize(std::min(pos, answer.size()));
    g_SystemDialogResult = answer.substr(0, SjisCutLength(answer, kDialogTextMax));
    g_SystemDialogOk = 1;
  } else {
    g_SystemDialogOk = 0;
  }
  // The result variable gets 1 for an accepted answer and 0 otherwise.
  return c.StoreNumber(g_SystemDialogOk);
}

int32_t SysTextDialogResult(SystemCall& c) { return c.StoreText(g_SystemDialogResult); }

int32_t SysBrowseFolder(SystemCall& c) {
  plat::DialogRequest r;
  r.kind = plat::DialogKind::kChooseFolder;
  r.title = plat::SjisToUtf8(c.tb);
  std::string start = c.ta;
  ReplaceSjis(start, '/', '\\');
  r.initialPath = DiskPathOf(start);
  std::string folder;
  // When there is no answer, folder stays empty and the empty string is still stored.
  if (Ask(r, folder)) ReplaceSjis(folder, '/', '\\');
  return c.StoreText(folder);
}
