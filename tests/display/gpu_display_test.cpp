// The OpenGL device of real runs (an SDL2 context on a hidden window) draws what the tests' EGL device draws.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/gpu_device.h"
#include "platform/sdl/gl_device.h"
#include "tests/display/x11_screen.h"
#include "tests/support/display_required.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int32_t kW = 96, kH = 64;

// Two overlapping layers drawn as a frame would: an opaque one, then a half-transparent one turned a little.
Bytes DrawScene(plat::GpuDevice& d) {
  if (d.Make(kW, kH) != 0 || d.MakeVertexLayout() != 0 || d.MakeEffect() != 0) return {};
  Bytes pic(32 * 32 * 4);
  std::mt19937 rng(5);
  for (uint8_t& b : pic) b = static_cast<uint8_t>(rng());
  GpuTexture* tex = d.CreateTexture(32, 32, 32, true);
  if (!tex || d.Upload(tex, pic.data(), 32 * 4, false) != 0) return {};
  d.SetRenderTarget(nullptr);
  d.Clear();
  d.SetLinearFilter(true);
  auto quad = [&](float x0, float y0, float x1, float y1, float skew, uint32_t alpha) {
    plat::GpuQuad q;
    const float xs[4] = {x0 + skew, x1 + skew, x0, x1}, ys[4] = {y1, y1 + skew, y0, y0 + skew};
    const float us[4] = {0, 1, 0, 1}, vs[4] = {1, 1, 0, 0};
    for (int i = 0; i < 4; ++i) {
      q.v[i].x = xs[i];
      q.v[i].y = ys[i];
      q.v[i].colour = alpha * 0x01010101u;
      q.v[i].uv[0][0] = us[i];
      q.v[i].uv[0][1] = vs[i];
    }
    q.tex0 = tex;
    d.SetStateSet(plat::GpuStateSet::kNormal, alpha << 24);
    return d.DrawQuad(q);
  };
  if (quad(4, 4, 68, 52, 0, 255) != 0 || quad(30, 10, 90, 60, 3.5f, 128) != 0) return {};
  Bytes out(static_cast<size_t>(kW) * kH * 4);
  if (d.ReadBack(nullptr, out.data(), kW, kH) != 0) return {};
  d.ReleaseTexture(tex);
  return out;
}

// The device on the UI thread, and one asked for on another thread (a device made again after a lost device comes
// from the frame-tick thread): that one's context is made on the UI thread, which pumps meanwhile, and handed over.
TEST(GpuDisplayTest, TheSdlContextDrawsTheEglFrame) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  std::string why;
  auto sdl = plat::MakeSdlBackend(&why);
  if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
  plat::InstallBackend(std::move(sdl));
  std::unique_ptr<plat::GpuDevice> egl = plat::MakeEglGpuDevice();
  const Bytes fromEgl = DrawScene(*egl);
  if (fromEgl.empty()) QV_DISPLAY_MISSING("no OpenGL 3.3 core context through EGL");
  egl.reset();
  for (const bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "on another thread" : "on the UI thread");
    Bytes fromSdl;
    std::atomic<bool> done{false};
    auto draw = [&] {
      std::unique_ptr<plat::GpuDevice> device = plat::GetBackend().OpenGpuDevice();
      if (device) fromSdl = DrawScene(*device);
      device.reset();
      done = true;
    };
    if (otherThread) {
      std::thread frameThread(draw);
      while (!done) {
        plat::GetBackend().PumpEvents();  // runs the calls carried over to this thread
        plat::GetBackend().WaitEvents(5);
      }
      frameThread.join();
    } else {
      draw();
    }
    ASSERT_EQ(fromSdl.size(), fromEgl.size()) << "the device did not start";
    int most = 0, drawn = 0;
    for (size_t i = 0; i < fromSdl.size(); ++i) {
      most = std::max(most, std::abs(int{fromSdl[i]} - int{fromEgl[i]}));
      drawn += fromSdl[i] != 0;
    }
    EXPECT_LE(most, 1);
    EXPECT_GT(drawn, kW * kH);
  }
}

// SDL's video may start again in one process (a second display backend): the device's hidden window is made anew
// with it, not taken over from the video start that ended.
TEST(GpuDisplayTest, ASecondDisplayStartMakesItsOwnContextWindow) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("GALLIUM_DRIVER", "llvmpipe", 0);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    std::string why;
    auto sdl = plat::MakeSdlBackend(&why);
    if (!sdl) QV_DISPLAY_MISSING("no display: " << why);
    plat::InstallBackend(std::move(sdl));
    std::unique_ptr<plat::GpuDevice> device = plat::GetBackend().OpenGpuDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(DrawScene(*device).empty());
    device.reset();
    PinDisplayLibraries();         // the leak check names what Mesa keeps
    plat::ResetBackendForTests();  // SDL's video ends
  }
}

}  // namespace
