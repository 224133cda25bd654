// The OpenGL 3.3 core GPU device: an SDL2 context on a hidden window of its own for real runs, and an EGL
// surfaceless context (no display needed) for tests. Null when no 3.3 core context can be had.
#pragma once

#include <functional>
#include <memory>

#include "platform/gpu_device.h"

namespace plat {

// Runs a call on SDL's video thread (the UI thread) and waits for it; the call is given the display connection of
// SDL's windows (null when none is known yet). The runner may end the program after the call when one of the
// program's windows is gone (an X error of the attempt may have been about that window, not about OpenGL).
using SdlVideoRunner = std::function<void(const std::function<void(void* display)>&)>;
// The SDL device. Its context and hidden window are made by Make on SDL's video thread through `onVideoThread`
// (directly when it is empty), with the X errors of that attempt taken as its failure; the context is then current
// on the thread that called Make.
std::unique_ptr<GpuDevice> MakeSdlGlDevice(SdlVideoRunner onVideoThread = {});
// Destroys the SDL devices' hidden window before SDL's video ends (no SDL device may be left); the next device
// makes a new one.
void ReleaseSdlGlWindow();
std::unique_ptr<GpuDevice> MakeEglGpuDevice();

}  // namespace plat
