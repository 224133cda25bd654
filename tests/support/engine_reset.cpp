#include "tests/support/engine_reset.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "app/commands/input_box_command.h"
#include "app/commands/system_services.h"
#include "app/commands/window_commands.h"
#include "app/compiler_link.h"
#include "app/entry.h"
#include "app/input_dialog.h"
#include "app/main_loop.h"
#include "app/menu_bar.h"
#include "app/startup.h"
#include "base/pixel_alloc.h"
#include "core/entries.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/runtime_state.h"
#include "core/settings_values.h"
#include "core/view_state.h"
#include "core/window_frames.h"
#include "core/window_record.h"
#include "core/window_state.h"
#include "files/file_access.h"
#include "files/file_io_thread.h"
#include "files/file_lookup.h"
#include "files/pack_set.h"
#include "files/read_ahead.h"
#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/qdg_workers.h"
#include "graphics/commands/cursor_commands.h"
#include "graphics/commands/tray_commands.h"
#include "graphics/emote.h"
#include "graphics/font_list.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "graphics/image_decode.h"
#include "graphics/read_ahead_thread.h"
#include "graphics/system_objects.h"
#include "objects/object_tree.h"
#include "pixels/cg_band_jobs.h"
#include "pixels/cpu_features.h"
#include "pixels/pixel_workers.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/file_owner.h"
#include "platform/folders.h"
#include "platform/font.h"
#include "platform/gpu_device.h"
#include "platform/message_box.h"
#include "platform/session_bus.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "plugins/emote_bridge.h"
#include "plugins/plugin_table.h"
#include "plugins/providers.h"
#include "render/compositor.h"
#include "render/present.h"
#include "save/save_data.h"
#include "script/command_table.h"
#include "script/engine_config.h"
#include "script/engine_options.h"
#include "script/expression.h"
#include "script/flash_host.h"
#include "script/game_clocks.h"
#include "script/menus.h"
#include "script/message_text.h"
#include "script/script_system.h"
#include "sound/commands/movie_commands.h"
#include "sound/sound_thread.h"

namespace {

// SDL unloads the GL and D-Bus libraries when it stops; the leak check at the end still needs their code to name
// what they keep, so they are kept loaded.
void KeepDisplayLibrariesLoaded() {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        const char* n = info->dlpi_name;
        if (n && (std::strstr(n, "dbus") || std::strstr(n, "_dri.so") || std::strstr(n, "libGL") ||
                  std::strstr(n, "libEGL") || std::strstr(n, "libLLVM") || std::strstr(n, "libSDL")))
          static_cast<std::vector<std::string>*>(out)->push_back(n);
        return 0;
      },
      &names);
  for (const std::string& n : names) dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Threads and devices first: they read the state that is put back below.
void StopWhatRuns() {
  SetAbortAll();
  JoinFrameThread();
  JoinSoundThread();
  StopReadAheadThread();
  ResetPixelWorkersForTests();
  StopFileIoThread();
  StopQdgWorkers();
  StopImageDecodeThread();
  ResetGpuStartForTests();
  if (g_EmoteAvailable) ReleaseAllEmotePlayers();
  for (int i = 0; i < kEmotePlayerSlots; ++i) {
    g_EmotePlayers[i] = nullptr;
    g_EmotePendingSteps[i] = 0;
  }
  g_EmoteDriver = nullptr;
  FreeEmoteBridge();
  StopMovies();
  ResetSoundForTests();
  FreeMemorySaves();
  FreeTextSlots();
  FreePluginDlls();
  ReleaseInstanceHandles();
  ResetAbortForTests();
  // A real display's backend (SDL and its windows) goes too: SDL started twice in one process breaks the second.
  KeepDisplayLibrariesLoaded();
  plat::ResetBackendForTests();
}

// The script system and the object trees (layers, tasks, sounds, menus) of a previous test.
void FreeTrees() {
  FreeScriptSystemForTests();
  FreeObjectTreesForTests();
  g_ObjectLookupCount = 0;
}

void ResetCore() {
  ResetErrorsForTests();
  g_ReportCount.store(0);

  // Frame state.
  ResetMainLoopForTests();
  g_PopupMenuRequest = 0;
  g_PopupMenuX = g_PopupMenuY = 0;
  g_WindowDragRequest = 0;
  g_WindowDragPoint = 0;
  g_RedrawNeeded = 0;
  g_InWindowProc.store(0);
  g_DrawDuringMovie = 0;
  g_JoystickCount = 0;
  g_JoystickAnswered.fill(0);
  g_KeyboardInputOn = 1;
  g_MouseInputOn = 1;
  g_JoystickInputOn = 0;
  g_CursorAutoHide = 1;
  g_CursorHideDelay = 2500;
  g_CursorShown.store(1);
  g_CursorRequest.store(0);
  g_InactivePause.store(0);
  g_InactivePauseStart = 0;

  // The view.
  FreeViewBuffer();
  g_ClientWidth = g_ClientHeight = 0;
  g_ViewWidth = g_ViewHeight = 0;
  g_ViewOffsetX = g_ViewOffsetY = 0;
  g_FullScreen = 0;
  g_WindowMaximized = 0;
  g_FullScreenChangesMode = 1;
  g_FullScreenBitsPerPixel = 32;
  g_WindowResizable = 0;
  g_DeviceResetRequested = 0;
  g_RestorePending = 0;
  g_MonitorNumber = 0;
  for (int32_t& v : g_MonitorRect) v = 0;

  // Settings values.
  g_SettingsDwords = SettingsBlock{};
  g_MovieOption = 1;
  g_AllowSse = g_AllowSse2 = 1;
  g_DisplayOption6 = 0;
  g_ScaleMode = 0;
  g_DrawLevel = 3;
  g_DrawModeFlag = 1;
  g_UseD3D = 1;
  g_WindowMessageOption9 = 0;
  g_D3DOption12 = 0;
  g_Use16BitTextures = 0;
  g_TextureBits = 32;
  g_TextureFormat = 21;
  g_DitherTextures = 0;
  g_DisableDwm = 0;
  g_ScriptSettingValue = 0;
  g_MaxTileWidth = 512;
  g_MaxTileHeight = 256;
  g_LayerDrawSwitches[0] = 1;
  g_LayerDrawSwitches[1] = 1;
  g_LayerDrawSwitches[2] = 0;
  g_TextureStaging = 0;
  g_SecondD3DSwitch = 0;
  g_SaveLocationMode = 0;
  g_SaveFolder = "save\\";
  for (std::string& a : g_CommandLineArgs) a.clear();
  g_CommandLineCount = 0;

  // Window state.
  g_LastMouseButton = 0;
  g_LastCommandId = 0;
  g_WindowNoteMinimize = g_WindowNoteMaximize = g_WindowNoteDoubleClick = 0;
  g_DroppedFiles.clear();
  g_DroppedFileCount = 0;
  g_HoldOnWindowEvents = 0;
  g_WindowFrameOption = 1;
  g_HoldWhileMoving = 0;
  g_BlockScreenSaver = 0;
  g_HelperWindow = 0;
  g_SavedWindowRect = plat::ScreenRect{};
  FreeWindowRecords();
  g_CloseRequested = 0;
  ResetWindowFramesForTests();

  // Runtime state.
  g_ThreadIdle[0].store(0);
  g_ThreadIdle[1].store(0);
  g_ThreadIdle[2].store(1);
  g_ThreadIdle[3].store(1);
  g_FrameThreadState.store(255);
  g_ReadAheadThreadState.store(255);
  g_SoundThreadState.store(255);
  g_OsVersion = 255;
  g_ProcessorCount = 1;
  g_WorkerCount = 1;
  g_WorkerCountMin = 1;
  g_WorkerCountMax = 4;
  g_DesktopWidth = g_DesktopHeight = 0;
  g_DesktopBitsPerPixel = 32;
  g_DesktopRefreshRate = 60;
  g_RandomState = {};
  for (char& c : g_EngineTag) c = 0;
  g_FolderNotWritable = 0;
  g_WritableFolder.clear();
  g_JoystickOn = 0;
  for (uint32_t& t : g_StartTime) t = 0;
  g_RefusedSecondCopy = 0;
  DeleteLocks();

  // The game's paths.
  g_ProgramPath[0] = g_ProgramFolder[0] = g_InstanceName[0] = g_FolderMutexName[0] = 0;
  g_SaveFolderAlt1.clear();
  g_SaveFolderAlt2.clear();
  g_AttachedDataOffset = 0;
  g_AttachedPackOffset = 0;
  g_HasAttachedData = 0;
  g_UsePackFiles = 0;
  g_ScreenSaverMode = 0;
  g_RestartOnExit = 0;
  g_Running = 1;

  g_EngineEntries = EngineEntries{};
}

void ResetPlatform() {
  plat::ResetWindowsForTests();
  plat::g_GpuCounters = plat::GpuCounters{};
  plat::g_GpuFaults = plat::GpuFaults{};
  plat::SetGpuDeviceFactory(nullptr);
  ResetLargestBlockForTests();
  SetFakeCpuidForTests(nullptr);
  plat::ClearClockOverride();
  plat::SetFontSourceForTests(nullptr);
  plat::SetMessageBoxProgramForTests("");
  plat::FailAtomicWriteStepForTests(0, 0);
  plat::SetForeignFilesForTests(nullptr);
  plat::SetBusLauncherForTests("");
  plat::SetGameFolder("", "");
}

void ResetGraphics() {
  g_TransparentColor.store(kDefaultTransparentColor);
  SetImageDecodePollForTests(2000, false);
  ResetPresentationForTests();
  SetPresentOverlay(nullptr);
  g_SmoothScaling = 1;
  g_RenderCount = 0;
  g_InlineDrawPixels = kDefaultInlineDrawPixels;
  g_GpuLayerDrawing = 0;
  g_OffscreenLayerNode = nullptr;
  g_RotateFillByte = 0;
  g_CurrentFontSlot = 0;
  for (FontSlotStyle& s : g_FontSlotStyles) s = FontSlotStyle{};
  g_CursorShowMode = 1;
  g_TrayShown = 0;
  g_TrayMenu = plat::MenuModel{};
}

void ResetFiles() {
  ResetPackSetForTests();
  ResetPluginProvidersForTests();
  g_CodecSwitches[0] = 1;
  g_CodecSwitches[1] = g_CodecSwitches[2] = g_CodecSwitches[3] = 0;
  g_TouchAvailable = 0;
  g_MaxTouches = 0;
  g_AlwaysSearchPacks = 0;
  g_PacksNotFirst = 0;
  ClearReadAheadQueue();
  g_ReadAheadRing = ReadAheadRing{};
  g_LinkFiles = nullptr;
  g_LinkFileCount = 0;
  static const uint8_t kImageOrder[16] = {2, 1, 3, 4, 5, 6, 8, 9, 7};
  static const uint8_t kSoundOrder[8] = {2, 3, 1};
  std::copy(std::begin(kImageOrder), std::end(kImageOrder), g_ImageExtensionOrder);
  std::copy(std::begin(kSoundOrder), std::end(kSoundOrder), g_SoundExtensionOrder);
}

void ResetScript() {
  ResetFlashForTests();
  SetCommandFamilies({});
  for (CommandHandler& h : g_CommandHandlerTable) h = nullptr;
  g_ThreadedFrameMode = 0;
  g_WindowTitle = " ";
  g_SoundMode = 0;
  g_ScreenTextureWidth = g_ScreenTextureHeight = 0;
  g_ClockRunning = {1, 1, 1, 1};
  g_ClockStopTime = {};
  g_ClockStoppedTotal = {};
  g_ClockPauseOn = 0;
  g_TextRecord = TextRecord{};
  for (uint8_t& o : g_EngineOptions) o = 0;
  g_PopupMenu = MenuModel{};
  g_ReferenceOnly = false;
  g_EvalFailed = false;
  g_EvalUnresolvable = false;
}

void ResetSoundAndMovies() {
  g_SoundStartLimitMs = 30000;
  g_MovieName.clear();
  g_MovieState = MovieRect{};
  g_MovieLevel = 256;
  g_MoviePlaying = 0;
  g_MovieActive = 0;
}

void ResetApp() {
  g_StartUpFinished.store(false);
  for (plat::MenuModel& m : g_MenuBars) m = plat::MenuModel{};
  g_MessageBoxOpen = 0;
  g_WindowZOrder = {-1, -1, -1, -1};
  g_DragLayerOn = 0;
  g_DragLayerPath.clear();
  g_CompilerProgram.clear();
  g_WebmTime = g_WebmTotalTime = 0;
  SetInputDialogPaintObserver(nullptr);
}

}  // namespace

void ResetEngineGlobalsForTest() {
  StopWhatRuns();
  FreeTrees();
  ResetCore();
  ResetPlatform();
  ResetGraphics();
  ResetFiles();
  ResetScript();
  ResetSoundAndMovies();
  ResetApp();
}
