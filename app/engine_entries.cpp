/*
 * Fills g_EngineEntries with functions from the app, graphics and render code, points
 * plat::g_WaveToPcm at the SDL converter, and gives the command table the script families followed
 * by each subsystem's rows. Everything is installed in one call, so no entry is set until
 * InstallEngineEntries has run. The two local helpers adapt a file load and an offscreen compose
 * to the entry signatures.
 */
#include "app/engine_entries.h"

#include "app/commands/input_box_command.h"
#include "app/commands/run_settings_commands.h"
#include "app/commands/system_command.h"
#include "app/commands/window_commands.h"
#include "app/hooks.h"
#include "app/main_loop.h"
#include "app/screen_overlay.h"
#include "app/startup.h"
#include "core/entries.h"
#include "files/file_access.h"
#include "graphics/commands/cg_command.h"
#include "graphics/commands/cg_info_commands.h"
#include "graphics/commands/cg_process_command.h"
#include "graphics/commands/cursor_commands.h"
#include "graphics/commands/emote_commands.h"
#include "graphics/commands/image_data_commands.h"
#include "graphics/commands/save_image_command.h"
#include "graphics/commands/text_style_commands.h"
#include "graphics/commands/tray_commands.h"
#include "graphics/image_decode.h"
#include "platform/sdl/sdl_sound.h"
#include "render/compositor.h"
#include "render/present.h"
#include "save/commands/save_commands.h"
#include "script/command_table.h"
#include "sound/commands/movie_commands.h"
#include "sound/commands/sound_commands.h"

namespace {

// Returns -1 and leaves `out` untouched when LoadFile reports nonzero; otherwise `out` holds a
// copy of all `file.size` bytes and the result is 0.
int LoadGameFileBytes(const std::string& name, std::vector<uint8_t>& out) {
  LoadedFile file;
  if (LoadFile(file, name, 1, 1) != 0) return -1;
  out.assign(file.data.get(), file.data.get() + file.size);
  return 0;
}

// A node's subtree drawn into the node's own picture, not into a window.
int ComposeIntoNode(ObjectNode* node, int64_t clipX0, int64_t clipY0, int64_t clipX1, int64_t clipY1) {
  // The four clip edges go into Rect64 in the order they were given, and ComposeLayerTree's result
  // is returned unchanged.
  return ComposeLayerTree(node, ComposeTarget{ComposeMode::kOffscreen, -1}, Rect64{clipX0, clipY0, clipX1, clipY1});
}

}  // namespace

void InstallEngineEntries() {
  g_EngineEntries.loadGameFile = LoadGameFileBytes;
  g_EngineEntries.requestCursorShow = HookRequestCursorShow;
  g_EngineEntries.wakeImageDecodeRequesters = WakeImageDecodeRequesters;
  g_EngineEntries.composeNodeInto = ComposeIntoNode;
  g_EngineEntries.waitWhileInactivePaused = WaitWhileInactivePaused;
  // Giving up the GPU only sets g_SmoothScaling to 1; it draws nothing itself.
  g_EngineEntries.gpuGivenUp = [] { g_SmoothScaling = 1; };
  g_EngineEntries.startPendingGpu = [] { StartPendingGpuDrawing(); };
  plat::g_WaveToPcm = plat::SdlWaveToPcm;
  // The script's own families come first, and each subsystem's rows follow in the push_back order
  // below; that is the order SetCommandFamilies receives.
  std::vector<CommandFamily> families = ScriptCommandFamilies();
  families.push_back({"cg", CgCommandRows()});
  families.push_back({"cg info", CgInfoCommandRows()});
  families.push_back({"cg process", CgProcessCommandRows()});
  families.push_back({"sound", SoundCommandRows()});
  families.push_back({"save", SaveCommandRows()});
  families.push_back({"text style", TextStyleCommandRows()});
  families.push_back({"run settings", RunSettingsCommandRows()});
  families.push_back({"window", WindowCommandRows()});
  families.push_back({"image data", ImageDataCommandRows()});
  families.push_back({"save image", SaveImageCommandRows()});
  families.push_back({"system", SystemCommandRows()});
  families.push_back({"movie", MovieCommandRows()});
  families.push_back({"cursor", CursorCommandRows()});
  families.push_back({"tray", TrayCommandRows()});
  families.push_back({"input box", InputBoxCommandRows()});
  families.push_back({"emote", EmoteCommandRows()});
  SetPresentOverlay(DrawScreenOverlays);
  // The list is moved in, so `families` must not be read after this line.
  SetCommandFamilies(std::move(families));
}
