// Every test starts from the engine as a fresh process has it, also when a whole test binary runs in one process
// (scripts/test.sh runs them so, shuffled).
//
// How it works: the tests' own main (test_main.cpp, linked into every test binary instead of gtest_main) calls
// ResetEngineGlobalsForTest() before each test, before its fixture is made (next_test.h). It only calls the
// folders' own resets (<folder>/reset_for_tests.h): what runs stops first, highest layer first; then each folder's
// state goes back to its start, in layer order.
//
// When you add engine state that lives across calls (a global, a counter, a driver object, a thread): list a
// global in its file's StartValues (base/start_values.h), which puts back the value it is defined with; end or free
// what it owns in its folder's reset_for_tests.cpp. A test then needs nothing of its own; call
// ResetEngineGlobalsForTest() yourself only to start over inside one test. Check with
//   ./build/asan/tests/test_<folder> --gtest_shuffle --gtest_repeat=3
#pragma once

// Stops what a test left running (threads, the sound device, the GPU device) and puts the engine's globals back to
// their start values.
void ResetEngineGlobalsForTest();
