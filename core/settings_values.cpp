/*
 * Defines the settings, save-folder and command-line values with the defaults they hold before the
 * settings file is read. kStart hands all of them to the core start list, from which
 * ResetCoreStateForTests restores them.
 */
#include "core/settings_values.h"

#include "core/reset_for_tests.h"

SettingsBlock g_SettingsDwords{};
uint8_t g_MovieOption = 1;
uint8_t g_AllowSse = 1;
uint8_t g_AllowSse2 = 1;
uint8_t g_DisplayOption6 = 0;
uint8_t g_ScaleMode = 0;
int8_t g_DrawLevel = 3;
uint8_t g_DrawModeFlag = 1;
uint8_t g_UseD3D = 1;
uint8_t g_WindowMessageOption9 = 0;
uint8_t g_D3DOption12 = 0;
uint8_t g_Use16BitTextures = 0;
int32_t g_TextureBits = 32;
// 21 goes with the default of 32 texture bits; the header pairs 26 with 16 bits.
int32_t g_TextureFormat = 21;
uint8_t g_DitherTextures = 0;
uint8_t g_DisableDwm = 0;
int32_t g_ScriptSettingValue = 0;
int32_t g_MaxTileWidth = 512, g_MaxTileHeight = 256;
uint8_t g_LayerDrawSwitches[3] = {1, 1, 0};
uint8_t g_TextureStaging = 0;
uint8_t g_SecondD3DSwitch = 0;
uint8_t g_SaveLocationMode = 0;
std::string g_SaveFolder = "save\\";
std::array<std::string, kCommandLineSlots> g_CommandLineArgs;
int32_t g_CommandLineCount = 0;
// A variable left out of this list keeps whatever the last test set it to after a test reset.
const StartValues kStart(CoreStartValues(), g_SettingsDwords, g_MovieOption, g_AllowSse, g_AllowSse2, g_DisplayOption6,
                         g_ScaleMode, g_DrawLevel, g_DrawModeFlag, g_UseD3D, g_WindowMessageOption9, g_D3DOption12,
                         g_Use16BitTextures, g_TextureBits, g_TextureFormat, g_DitherTextures, g_DisableDwm,
                         g_ScriptSettingValue, g_MaxTileWidth, g_MaxTileHeight, g_LayerDrawSwitches, g_TextureStaging,
                         g_SecondD3DSwitch, g_SaveLocationMode, g_SaveFolder, g_CommandLineArgs, g_CommandLineCount);
