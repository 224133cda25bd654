/*
 * Tracks, for each clock, the total time it stood still, so that its value is the current time
 * minus that total. g_StandSince is set only when a clock goes from running to standing, and the
 * stretch is added to the total only when it goes back. Because of this, a stop and a pause that
 * overlap are counted once. The stop time is kept separately for the scripts and plays no part in
 * the value.
 */
#include "script/game_clocks.h"

#include "script/reset_for_tests.h"

std::array<uint8_t, kGameClockCount> g_ClockRunning = {1, 1, 1, 1};
std::array<uint64_t, kGameClockCount> g_ClockStopTime = {};
std::array<uint32_t, kGameClockCount> g_ClockStoppedTotal = {};
uint8_t g_ClockPauseOn = 0;
const StartValues kStart(ScriptStartValues(), g_ClockRunning, g_ClockStopTime, g_ClockStoppedTotal, g_ClockPauseOn);

namespace {

// When each clock's present standstill began (valid while it stands still for any reason).
std::array<uint32_t, kGameClockCount> g_StandSince = {};
const StartValues kStandStart(ScriptStartValues(), g_StandSince);

bool Standing(int i) { return !g_ClockRunning[i] || g_ClockPauseOn; }

}  // namespace

void ResetGameClocks() {
  g_ClockRunning = {1, 1, 1, 1};
  g_ClockStopTime = {};
  g_ClockStoppedTotal = {};
  g_StandSince = {};
  g_ClockPauseOn = 0;
}

void SwitchGameClock(int i, bool on, uint32_t now) {
  // A switch to the state the clock already has returns here, so a second stop does not move the
  // start of the standstill.
  if (i < 0 || i >= kGameClockCount || (g_ClockRunning[i] != 0) == on) return;
  const bool wasStanding = Standing(i);
  if (on) {
    g_ClockRunning[i] = 1;
    g_ClockStopTime[i] = 0;
    // With the pause still on, the clock keeps standing; its stretch is counted when the pause
    // ends instead.
    if (!Standing(i)) g_ClockStoppedTotal[i] += now - g_StandSince[i];
  } else {
    g_ClockRunning[i] = 0;
    g_ClockStopTime[i] = now;
    // If the pause already held the clock, its standstill began earlier and keeps that start.
    if (!wasStanding) g_StandSince[i] = now;
  }
}

void PauseGameClocks(uint32_t now) {
  if (g_ClockPauseOn) return;
  for (int i = 0; i < kGameClockCount; ++i)
    if (!Standing(i)) g_StandSince[i] = now;
  g_ClockPauseOn = 1;
}

void ResumeGameClocks(uint32_t now) {
  if (!g_ClockPauseOn) return;
  g_ClockPauseOn = 0;
  for (int i = 0; i < kGameClockCount; ++i)
    if (!Standing(i)) g_ClockStoppedTotal[i] += now - g_StandSince[i];
}

void AddHoldTimeToClocks(uint32_t ms) {
  // Nothing changed the clocks during the hold, so a clock standing now stood all along and counts it itself.
  for (int i = 0; i < kGameClockCount; ++i)
    if (!Standing(i)) g_ClockStoppedTotal[i] += ms;
}

int64_t GameClockValue(int i, uint32_t now) {
  if (i < 0 || i >= kGameClockCount) return 0;
  // A standing clock reads as of the start of its standstill, so it shows the same value until it
  // runs again; with a total of 200 and standing since 5000, it reads 4800 at any now.
  const uint32_t at = Standing(i) ? g_StandSince[i] : now;
  return int64_t{at} - int64_t{g_ClockStoppedTotal[i]};
}
