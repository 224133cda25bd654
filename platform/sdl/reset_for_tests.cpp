/*
 * Gives tests a single call that closes SDL sound outputs left running.
 */
#include "platform/sdl/reset_for_tests.h"

#include "platform/sdl/sdl_sound.h"

void StopPlatformSdlForTests() { plat::CloseSdlSoundOutputsLeftRunning(); }
