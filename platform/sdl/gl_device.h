// The OpenGL 3.3 core GPU device: an SDL2 context on a hidden window of its own for real runs, and an EGL
// surfaceless context (no display needed) for tests. Null when no 3.3 core context can be had.
#pragma once

#include <memory>

#include "platform/gpu_device.h"

namespace plat {

// The device made on the calling thread (SDL's video thread for the SDL one); its context is made by Make.
std::unique_ptr<GpuDevice> MakeSdlGlDevice();
// Destroys the SDL devices' hidden window before SDL's video ends (no SDL device may be left); the next device
// makes a new one.
void ReleaseSdlGlWindow();
std::unique_ptr<GpuDevice> MakeEglGpuDevice();

}  // namespace plat
