// The four game clocks of the scripts. A clock stands still while it is stopped, while the scripts' clock pause
// is on and while the program holds (inactive or dragged); its value leaves out the time it stood still. Each
// stretch of standstill is counted once, however the reasons overlap.
#pragma once

#include <array>
#include <cstdint>

constexpr int kGameClockCount = 4;

extern std::array<uint8_t, kGameClockCount> g_ClockRunning;        // 1 running, 0 stopped
extern std::array<uint64_t, kGameClockCount> g_ClockStopTime;      // the time of the stop; 0 while running
extern std::array<uint32_t, kGameClockCount> g_ClockStoppedTotal;  // ms stood still (wraps)
extern uint8_t g_ClockPauseOn;                                     // the scripts' clock pause

// Start-up: every clock runs and has stood still for 0 ms.
void ResetGameClocks();
// Clock i (0-based) started (on = true) or stopped at `now`; a clock already in that state changes nothing.
void SwitchGameClock(int i, bool on, uint32_t now);
// The scripts' clock pause begins or ends at `now`; a second begin or end changes nothing.
void PauseGameClocks(uint32_t now);
void ResumeGameClocks(uint32_t now);
// The program held still for `ms` milliseconds up to now (the scripts did not run meanwhile): clocks that were
// not already standing still lose that time.
void AddHoldTimeToClocks(uint32_t ms);
// Clock i's value in milliseconds (0-based; 0 outside 0..3).
int64_t GameClockValue(int i, uint32_t now);
