#include "pixels/pixel_workers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "pixels/present_scale.h"
#include "platform/sync.h"

namespace {

std::vector<uint8_t> RandomPicture(int w, int h, uint32_t seed) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(seed);
  for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

// A nearest stretch of scale 1 copies the picture: every row must have been written by some worker.
void ExpectPostedCopyIsWhole(int workers, int w, int h) {
  ASSERT_EQ(StartPixelWorkers(workers), 0);
  auto src = RandomPicture(w, h, static_cast<uint32_t>(w * 31 + h));
  std::vector<uint8_t> dst(src.size(), 0xCD);
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, w - 1, h - 1, w, h, w, h), 0);
  EXPECT_EQ(dst, src) << workers << " workers, " << w << "x" << h;
  StopPixelWorkers();
  EXPECT_EQ(PixelWorkerCount(), 0);
}

TEST(PixelWorkers, EveryRowIsDoneOnceForAnyWorkerCount) {
  // The pieces shrink toward the end of a post: row counts that leave odd remainders at every step.
  for (int n : {1, 3, 4, 8})
    for (int h : {1, 7, 1080, 4099}) ExpectPostedCopyIsWhole(n, 5, h);
}

TEST(PixelWorkers, MoreWorkersThanRowsWakesOnlyWorkersWithRows) {
  ASSERT_EQ(StartPixelWorkers(4), 0);
  auto before = GetPixelWorkerStats();
  auto src = RandomPicture(3, 2, 1);
  std::vector<uint8_t> dst(src.size(), 0);
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, 2, 1, 3, 2, 3, 2), 0);
  EXPECT_EQ(dst, src);
  auto after = GetPixelWorkerStats();
  EXPECT_EQ(after.started - before.started, 2u);
  EXPECT_EQ(after.done - before.done, 2u);
  EXPECT_EQ(g_ThreadIdle[1].load(), 0u);  // no band left at work
  StopPixelWorkers();
}

TEST(PixelWorkers, KindWithoutHandlerCompletesAtOnce) {
  ASSERT_EQ(StartPixelWorkers(3), 0);
  EXPECT_EQ(PostPixelJobs(kJobTextureTransfer, 0, 100, nullptr), 0);
  EXPECT_EQ(PostPixelJobs(9999, 0, 100, nullptr), 0);
  EXPECT_EQ(GetPixelWorkerStats().done, 6u);
  StopPixelWorkers();
}

TEST(PixelWorkers, WithoutWorkersTheCallerRunsTheRows) {
  ASSERT_EQ(PixelWorkerCount(), 0);
  auto src = RandomPicture(8, 9, 2);
  std::vector<uint8_t> dst(src.size(), 0);
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, 7, 8, 8, 9, 8, 9), 0);
  EXPECT_EQ(dst, src);
}

TEST(PixelWorkers, AbortEndsWorkersWithoutRunningTheirJobAndNoPostHangs) {
  ASSERT_EQ(StartPixelWorkers(3), 0);
  auto src = RandomPicture(4, 30, 3);
  std::vector<uint8_t> dst(src.size(), 0xAB);
  SetAbortAll();
  // The workers wake, see the abort, signal done and end: nothing is drawn.
  EXPECT_EQ(StretchNearestThreaded(dst.data(), src.data(), 0, 0, 3, 29, 4, 30, 4, 30), -1);
  EXPECT_EQ(dst, std::vector<uint8_t>(src.size(), 0xAB));
  EXPECT_EQ(GetPixelWorkerStats().done, 3u);
  // The workers are gone: a later post neither hangs nor claims success.
  ResetAbortForTests();
  EXPECT_EQ(PostPixelJobs(kJobTextureTransfer, 0, 30, nullptr), -1);
  StopPixelWorkers();  // joins the ended threads
  EXPECT_EQ(PixelWorkerCount(), 0);
}

TEST(PixelWorkers, PostsFromTwoThreadsAreTakenOneAtATime) {
  ASSERT_EQ(StartPixelWorkers(4), 0);
  auto src = RandomPicture(64, 200, 4);
  std::vector<uint8_t> a(src.size()), b(src.size());
  auto work = [&](std::vector<uint8_t>* out) {
    for (int i = 0; i < 20; ++i) {
      std::fill(out->begin(), out->end(), 0);
      StretchNearestThreaded(out->data(), src.data(), 0, 0, 63, 199, 64, 200, 64, 200);
      if (*out != src) return;
    }
  };
  std::thread t1(work, &a), t2(work, &b);
  t1.join();
  t2.join();
  EXPECT_EQ(a, src);
  EXPECT_EQ(b, src);
  StopPixelWorkers();
}

}  // namespace
