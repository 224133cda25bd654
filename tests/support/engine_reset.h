// Every test starts from the engine as a fresh process has it, also when a whole test binary runs in one process
// (scripts/test.sh runs them so, shuffled).
//
// How it works: the tests' own main (test_main.cpp, linked into every test binary instead of gtest_main) calls
// ResetEngineGlobalsForTest() before each test, before its fixture is made, and restores the process environment,
// the working folder and the signal dispositions the binary started with.
//
// When you add engine state that lives across calls (a global, a function-local static, a run-once flag, a
// counter, a driver object, a thread): put it back to its start value here, in the section of its folder (through
// a ...ForTests() reset in its own .cpp when it is not visible outside). A test then needs nothing of its own;
// call ResetEngineGlobalsForTest() yourself only to start over inside one test. Check with
//   ./build/asan/tests/test_<folder> --gtest_shuffle --gtest_repeat=3
#pragma once

// Stops what a test left running (threads, the sound device, the GPU device) and puts the engine's globals back to
// their start values.
void ResetEngineGlobalsForTest();
