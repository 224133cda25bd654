// The values of the settings file, the save folder and the command line, as the rest of the engine reads them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kSettingsDwords = 32;
using SettingsBlock = std::array<uint32_t, kSettingsDwords>;

extern SettingsBlock g_SettingsDwords;  // the file's values as read (zeros past a short file)
extern uint8_t g_MovieOption;           // dword 0, initial 1
extern uint8_t g_AllowSse;              // dword 2
extern uint8_t g_AllowSse2;             // dword 3
extern uint8_t g_DisplayOption6;        // dword 6, stored inverted
extern uint8_t g_ScaleMode;             // dword 7: 0,1,2,3 -> 1,2,3,0
extern int8_t g_DrawLevel;              // dword 8
extern uint8_t g_DrawModeFlag;          // dword 8, at most 1
extern uint8_t g_UseD3D;                // GPU drawing wanted; dword 8 values 2 and 3 clear it
extern uint8_t g_WindowMessageOption9;  // dword 9
extern uint8_t g_D3DOption12;           // dword 12
extern uint8_t g_Use16BitTextures;      // dword 13
extern int32_t g_TextureBits;           // 16 or 32
extern int32_t g_TextureFormat;         // 26 (A4R4G4B4) or 21 (A8R8G8B8)
extern uint8_t g_DitherTextures;        // dword 14
extern uint8_t g_DisableDwm;            // dword 22
extern int32_t g_ScriptSettingValue;    // dword 23
extern int32_t g_MaxTileWidth, g_MaxTileHeight;
extern uint8_t g_LayerDrawSwitches[3];  // fixed 1, 1, 0 after the file is read
extern uint8_t g_TextureStaging;        // fixed 0
extern uint8_t g_SecondD3DSwitch;       // fixed 0

extern uint8_t g_SaveLocationMode;  // qvsfs.dat dword 21, 0..3
extern std::string g_SaveFolder;    // Shift-JIS, '\'-separated

constexpr int kCommandLineSlots = 9;
extern std::array<std::string, kCommandLineSlots> g_CommandLineArgs;  // [0] program path, [1..8] arguments
extern int32_t g_CommandLineCount;
