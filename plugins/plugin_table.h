// The plug-in module table: one row per module of the engine folder `enginedll`, each with its entry points.
// No Windows module is ever loaded here: every row is served by a built-in provider (plugins/providers.h) that
// keeps the module's entry names, ordinals and argument orders. A missing module or entry leaves its pointer
// null, and every caller tests the pointer before use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window.h"

// --- VUZUD.DLL: the zlib contract. Results: 0 ok, -3 data error, -5 destination too small, others failures.
// Ordinal 1 VUZUD_PRELOAD: uncompress (destination, destination length in/out, source, source length).
using VuzudUncompressFn = int (*)(uint8_t* dest, uint32_t* destLength, const uint8_t* source, uint32_t sourceLength);
// Ordinal 2: compress (the same four and the level; the engine passes 9).
using VuzudCompressFn = int (*)(uint8_t* dest, uint32_t* destLength, const uint8_t* source, uint32_t sourceLength,
                                int level);

// --- RAVIR.DLL: the Snappy contract (by name). Status results: 0 ok, 1 invalid input, 2 buffer too small.
using RavirCompressedLengthFn = size_t (*)(size_t sourceLength);
using RavirCompressFn = int (*)(const char* source, size_t sourceLength, char* dest, size_t* destLength);
using RavirUncompressedLengthFn = int (*)(const char* source, size_t sourceLength, size_t* result);
using RavirUncompressFn = int (*)(const char* source, size_t sourceLength, char* dest, size_t* destLength);

// --- VAROD.DLL (JPEG XL). Non-zero results are failures.
using VarodVersionFn = int (*)();
using VarodPreloadFn = int (*)(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height, int32_t* third);
using VarodLoadFn = int (*)(uint8_t* pixels, int32_t height, int32_t pitch);
using VarodSaveFn = int (*)();
using VarodEndFn = int (*)();

// --- DODAZ.DLL (WebM movie pictures).
using WebmPreloadFn = int (*)(const char* name, int32_t, int32_t, int32_t* width, int32_t* height, int32_t* third);
using WebmLoadFn = int (*)(uint8_t* pixels, int32_t height, int32_t pitch);
using WebmTimeFn = int32_t (*)();
using WebmEndFn = int (*)();

// --- QVOGG.DLL / QVOPS.DLL (sound decoders): every entry takes the sound record. 0 is success.
using SoundDecoderVersionFn = int (*)();
using SoundDecoderFn = int (*)(void* soundRecord);
using SoundDecoderSetPosFn = int (*)(void* soundRecord, int32_t milliseconds);

// --- qvmov.dll (movie player), by ordinal: 2 close, 3 play, 4 stop, 5 ended, 6 reposition, 7 one value.
using MoviePlayFn = int (*)(plat::WindowHandle window, const char16_t* name, int32_t x, int32_t y, int32_t width,
                            int32_t height, int32_t level, int32_t option);
using MovieVoidFn = int (*)();
using MovieValueFn = int (*)(int32_t value);
using MovieRectFn = int (*)(int32_t x, int32_t y, int32_t width, int32_t height);

// --- qvtch.dll (touch), by name.
using TouchWindowFn = int (*)(plat::WindowHandle window, int32_t flags);
using TouchUnregisterFn = int (*)(plat::WindowHandle window);

// --- RUZID.dll: ordinal 2 (two 32-bit values), ordinal 3 (none).
using RuzidPairFn = int (*)(int32_t, int32_t);
using RuzidVoidFn = int (*)();

// An entry that is fetched but never called: its type is not known to the engine.
using PluginProc = void (*)();

// Our stand-in for a module handle: the built-in provider serving the row, or null when the module is missing.
struct ProviderModule;
using ModuleHandle = const ProviderModule*;

struct PluginTable {
  struct {
    ModuleHandle module = nullptr;
    VuzudUncompressFn preload = nullptr;  // ordinal 1 VUZUD_PRELOAD
    VuzudCompressFn compress = nullptr;   // ordinal 2
  } vuzud;
  struct {
    ModuleHandle module = nullptr;
    VarodVersionFn version = nullptr;  // 1 VAROD_DLLVER
    VarodPreloadFn preload = nullptr;  // 2 VAROD_PRELOAD
    VarodLoadFn load = nullptr;        // 3 VAROD_LOAD
    VarodSaveFn save = nullptr;        // 4 VAROD_SAVE
    VarodEndFn end = nullptr;          // 5 VAROD_END
  } varod;
  struct {
    ModuleHandle module = nullptr;
    WebmPreloadFn preload = nullptr;    // 1 QVWEBM_PRELOAD
    WebmLoadFn load = nullptr;          // 2 QVWEBM_LOAD
    WebmTimeFn getTime = nullptr;       // 3 QVWEBM_GETTIME
    WebmTimeFn getTotalTime = nullptr;  // 4 QVWEBM_GETTOTALTIME
    WebmEndFn end = nullptr;            // 5 QVWEBM_END
  } dodaz;
  struct {
    ModuleHandle module = nullptr;
    RavirCompressedLengthFn compressedLength = nullptr;      // RAVir_CompressedLength
    RavirCompressFn compress = nullptr;                      // RAVir_Compress
    RavirUncompressedLengthFn uncompressedLength = nullptr;  // RAVir_UncompressedLength
    RavirUncompressFn uncompress = nullptr;                  // RAVir_Uncompress
  } ravir;
  struct SoundDecoder {
    ModuleHandle module = nullptr;
    SoundDecoderVersionFn version = nullptr;  // 1 ..._DLLVER
    SoundDecoderFn load = nullptr;            // 2 ..._Load_OGGFILE
    SoundDecoderFn decodeMain = nullptr;      // 3 ..._DECODE_MAIN
    SoundDecoderSetPosFn setPos = nullptr;    // 4 ..._SETPOS
    SoundDecoderFn end = nullptr;             // 5 ..._END
  };
  SoundDecoder qvogg;
  SoundDecoder qvops;
  struct {
    ModuleHandle module = nullptr;
    PluginProc entries[5] = {};  // ordinals 1..5, fetched, not called
  } qvjpg;
  struct {
    ModuleHandle module = nullptr;
    PluginProc entry1 = nullptr;      // ordinal 1
    MovieVoidFn close = nullptr;      // ordinal 2
    MoviePlayFn play = nullptr;       // ordinal 3
    MovieVoidFn stop = nullptr;       // ordinal 4
    MovieVoidFn ended = nullptr;      // ordinal 5
    MovieRectFn reposition = nullptr;  // ordinal 6
    MovieValueFn setValue = nullptr;  // ordinal 7
  } qvmov;
  struct {
    ModuleHandle module = nullptr;
    PluginProc entries[6] = {};  // ordinals 1..6, fetched, not called
  } qvqmv;
  struct {
    ModuleHandle module = nullptr;
    PluginProc dllVersion = nullptr;               // QVTCH_DLLVersion
    PluginProc decodeGesture = nullptr;            // QVTCH_DecodeGesture
    TouchWindowFn registerWindow = nullptr;        // QVTCH_RegisterTouchWindow (window, 0)
    TouchUnregisterFn unregisterWindow = nullptr;  // QVTCH_UnregisterTouchWindow (window)
    PluginProc touchInfo = nullptr;                // QVTCH_TouchInfo
  } qvtch;
  struct {
    ModuleHandle module = nullptr;
    PluginProc entry1 = nullptr;   // ordinal 1
    RuzidPairFn entry2 = nullptr;  // ordinal 2
    RuzidVoidFn entry3 = nullptr;  // ordinal 3
  } ruzid;
  ModuleHandle avifModule = nullptr;  // never loaded; freed in its place in the order
};

extern PluginTable g_Plugins;

// The codec switches of the save data and packs: [0] saved variables use the Snappy codec (on from the start, no
// writer); the start-up stops when the Snappy module is missing while any switch selects it.
extern uint8_t g_CodecSwitches[4];

// Touch facts: no digitizer is probed on this platform.
extern uint8_t g_TouchAvailable;
extern int32_t g_MaxTouches;

// Loads every module of the table in order, fetches its entries and shows the messages for missing modules and
// entries. Returns 0 (the built-in providers need no module folder, so the -1 case cannot happen here).
int LoadPluginDlls();
// Unregisters the main window from the touch module, then frees the modules in the shutdown order. Idempotent.
void FreePluginDlls();
// Whether the start-up must stop: the Snappy module is missing while a codec switch selects it.
bool RequiredCodecMissing();
