// Waiting in tests: for the state a test expects, never for a fixed time, so that a busy machine only makes the
// wait longer and never changes the verdict. The limit is one only a real hang reaches.
#pragma once

#include <chrono>
#include <functional>

inline constexpr std::chrono::milliseconds kHangLimit{30000};

// Asks `done` about every millisecond until it says yes or `limit` has passed; its last answer.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangLimit);
