// When the frame tick runs on the UI thread, the GPU starts after the first frame is on the screen, or as soon as a
// script asks for GPU work before that; either way exactly once.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "app/main_loop.h"
#include "app/startup.h"
#include "core/errors.h"
#include "core/frame_state.h"
#include "core/game_paths.h"
#include "core/settings_values.h"
#include "core/window_record.h"
#include "files/file_access.h"
#include "graphics/gpu_renderer.h"
#include "graphics/gpu_state.h"
#include "platform/gpu_device.h"
#include "platform/headless/headless.h"
#include "platform/window.h"
#include "render/present.h"
#include "script/engine_config.h"
#include "script/script_system.h"
#include "script/variables.h"
#include "tests/support/headless_engine.h"
#include "tests/support/temp_dir.h"
#include "tools/qvmake/assembler.h"

namespace {

// What the device factory saw when it was asked: how often, and whether the first frame had been done by then.
int g_devicesAsked = 0;
int g_firstFrameDoneWhenAsked = -1;

std::unique_ptr<plat::GpuDevice> CountedDevice() {
  if (g_devicesAsked++ == 0) g_firstFrameDoneWhenAsked = g_FirstFrameDone;
  return plat::MakeRecordingGpuDevice();
}

class GpuStartTest : public ::testing::Test {
 protected:
  void Start(const std::string& firstFrame) {
    const std::string script =
        "global int used = -1\n"
        "global int stop = 0\n"
        "global str nowhere = \"NOWHERE\"\n"
        "SYSTEM_START:\n" +
        firstFrame +
        "loop\n"
        "  if stop == 1\n"
        "    goto nowhere\n"
        "  endif\n"
        "  stop = 1\n"
        "  wait frames=1\n"
        "endloop\n";
    std::string error;
    AssembledGame game;
    ASSERT_TRUE(AssembleScripts({{"main.qvs", script}}, game, error)) << error;
    ids_ = game.variableIds;
    for (const auto& f : WriteGameFiles(game, AssembleOptions{}).files) dir_.Write(f.first, f.second);
    dir_.Write("qvcfg.dat", std::vector<uint8_t>(128, 0));  // the default settings want GPU drawing
    plat::ResetWindowsForTests();
    g_LinkFileCount = 0;  // the scripts come from the folder, not from a compiler link an earlier test made
    ASSERT_TRUE(engine_.Locate(dir_.path(), {}, true));
    g_devicesAsked = 0;
    g_firstFrameDoneWhenAsked = -1;
    plat::SetGpuDeviceFactory(&CountedDevice);
  }
  void TearDown() override {
    ShutDownEngine();
    // The next run of the same binary starts from nothing.
    FreeScriptSystemForTests();
    ResetPresentationForTests();
    ResetMainLoopForTests();
    g_Running = 1;
    g_GpuLayerDrawing = 0;
    g_UseD3D = 1;
    plat::SetGpuDeviceFactory(nullptr);
    plat::g_GpuFaults = plat::GpuFaults{};
  }
  int64_t Used() { return ReadElementAsInt(ids_.at("used"), 0); }

  HeadlessEngine engine_;
  TempDir dir_;
  std::map<std::string, uint32_t> ids_;
};

TEST_F(GpuStartTest, TheGpuStartsOnceTheFirstFrameIsOnTheScreen) {
  Start("");
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  EXPECT_EQ(g_devicesAsked, 0) << "the start-up itself makes no device";
  EXPECT_EQ(g_GpuDevice, nullptr);
  RunMainLoop();  // two frames, then the script's fatal error ends the run
  // The availability check made the device the start used.
  EXPECT_EQ(g_devicesAsked, 1);
  EXPECT_EQ(g_firstFrameDoneWhenAsked, 1) << "the device was made before the first frame";
  EXPECT_EQ(g_UseD3D, 1);
}

TEST_F(GpuStartTest, AScriptAskingBeforeTheFirstFrameStartsItAtOnce) {
  Start("used = $113\n");
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  EXPECT_EQ(g_devicesAsked, 0);
  RunMainLoop();
  EXPECT_EQ(g_devicesAsked, 1);
  EXPECT_EQ(g_firstFrameDoneWhenAsked, 0) << "the script's question came in the first frame";
  EXPECT_EQ(Used(), 1);
}

TEST_F(GpuStartTest, WithoutAGpuTheScriptsLearnItFromTheirFirstQuestion) {
  Start("used = $113\n");
  plat::SetGpuDeviceFactory(nullptr);  // no GPU path on this machine
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  RunMainLoop();
  EXPECT_EQ(Used(), 0);
  EXPECT_EQ(g_UseD3D, 0);
  EXPECT_TRUE(engine_.backend().messageBoxes.empty()) << "a backend without GPU drawing has nothing to tell";
}

// A GPU path whose device cannot start (no GL context): the player is told, once the first picture is on the
// screen, and the game draws on the CPU; whether the start came after that frame or a script asked for it in it.
std::unique_ptr<plat::GpuDevice> DeviceThatCannotStart() {
  plat::g_GpuFaults.failStep = plat::GpuStep::kCreate;
  return CountedDevice();
}

struct FailedStartCase {
  const char* name;
  const char* firstFrame;
  int firstFrameDoneWhenAsked;
};
class GpuFailedStartTest : public GpuStartTest, public testing::WithParamInterface<FailedStartCase> {};

TEST_P(GpuFailedStartTest, TheTwoBoxesComeAfterTheFirstPicture) {
  Start(GetParam().firstFrame);
  plat::SetGpuDeviceFactory(&DeviceThatCannotStart);
  const auto& boxes = engine_.backend().messageBoxes;
  ASSERT_EQ(RunStartUp(), 0) << g_ErrorReportText;
  ASSERT_EQ(RunFrameTick(), 0);
  EXPECT_TRUE(boxes.empty()) << "nothing is shown before the first picture";
  DrainMessages();  // the first frame is shown
  EXPECT_TRUE(engine_.backend().windows.at(g_Windows[0]->mWindow).visible);
  EXPECT_EQ(StartPendingGpuDrawing(), 0);
  plat::g_GpuFaults = plat::GpuFaults{};
  EXPECT_EQ(g_devicesAsked, 1);
  EXPECT_EQ(g_firstFrameDoneWhenAsked, GetParam().firstFrameDoneWhenAsked);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "[DX]オブジェクトを生成できませんでした。");
  EXPECT_EQ(boxes[1].text, "GPU描画が出来ませんでした。CPU描画に移行します。");
  EXPECT_EQ(boxes[1].caption, "");
  EXPECT_EQ(g_UseD3D, 0);
  EXPECT_EQ(g_DrawLevel, 0);
  EXPECT_EQ(g_SmoothScaling, 1);
  EXPECT_EQ(g_GpuDevice, nullptr);
  // Shown once: later frames ask nothing more.
  RunMainLoop();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_EQ(g_devicesAsked, 1);
}

INSTANTIATE_TEST_SUITE_P(Starts, GpuFailedStartTest,
                         testing::Values(FailedStartCase{"AfterTheFirstFrame", "", 1},
                                         FailedStartCase{"AskedForInTheFirstFrame", "used = $113\n", 0}),
                         [](const testing::TestParamInfo<FailedStartCase>& info) { return std::string(info.param.name); });

}  // namespace
