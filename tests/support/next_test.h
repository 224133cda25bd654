// What the tests' main (test_main.cpp) does before every test, so that a whole program run in one process gives each
// test the state a process of its own would.
#pragma once

// Keeps the environment, the working folder and the signal dispositions as the program has them now (main calls
// it once, before the first test).
void KeepProcessStart();

// Stops what the test before left running and puts the engine back to its start state (engine_reset.h), then
// brings back what KeepProcessStart kept: tests change the environment, the working folder and signal
// dispositions, and the engine reads all three. In that order, as a thread still running may read the environment.
void PrepareNextTest();
