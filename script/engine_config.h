// Values of the compiled engine configuration (qvbin\qvcfg.qbn) that the shell reads.
#pragma once

#include <cstdint>
#include <string>

extern uint8_t g_ThreadedFrameMode;  // the frame tick runs on its own thread
extern std::string g_WindowTitle;    // Shift-JIS; a single blank when the configuration gives none
