#include "script/engine_config.h"

uint8_t g_ThreadedFrameMode = 0;
std::string g_WindowTitle = " ";
