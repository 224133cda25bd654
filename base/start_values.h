// Globals that tests put back to the values the program starts with. A file lists its globals once, after their
// definitions, in its folder's list:
//   const StartValues kStart(CoreStartValues(), g_FrameCounter, g_FramePaused, g_KeyState);
// which copies the values they have as the program starts. A start value is so written only where the global is
// defined, and the folder's reset for tests (ResetCoreStateForTests) puts the copies back.
//
// Each folder's reset_for_tests.h puts the folder's state back to its start for tests: tests/support/engine_reset.cpp
// stops every folder's running parts, highest layer first, then resets every folder's state in layer order. A global
// of the folder joins its file's StartValues list, so a new one needs only that; what a global owns (a block, a
// record, a thread) is ended or freed by the folder's reset.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

class StartValues {
 public:
  template <class... T>
  explicit StartValues(std::vector<const StartValues*>& folder, T&... globals) {
    (Keep(globals), ...);
    folder.push_back(this);
  }
  StartValues(const StartValues&) = delete;
  StartValues& operator=(const StartValues&) = delete;

  void Restore() const {
    for (const auto& r : restore_) r();
  }

 private:
  template <class T>
  struct IsAtomic : std::false_type {};
  template <class T>
  struct IsAtomic<std::atomic<T>> : std::true_type {};

  template <class T>
  void Keep(T& global) {
    if constexpr (IsAtomic<T>::value) {
      restore_.push_back([&global, start = global.load()] { global.store(start); });
    } else if constexpr (std::is_trivially_copyable_v<T>) {
      std::vector<unsigned char> start(sizeof(T));
      std::memcpy(start.data(), &global, sizeof(T));
      restore_.push_back([&global, start] { std::memcpy(static_cast<void*>(&global), start.data(), sizeof(T)); });
    } else if constexpr (std::is_copy_assignable_v<T>) {
      restore_.push_back([&global, start = global] { global = start; });
    } else {
      for (auto& element : global) Keep(element);  // an array of atomics
    }
  }

  std::vector<std::function<void()>> restore_;
};

// Puts back every list of a folder.
inline void RestoreStartValues(const std::vector<const StartValues*>& folder) {
  for (const StartValues* s : folder) s->Restore();
}
