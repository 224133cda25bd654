#include "graphics/reset_for_tests.h"

#include "graphics/codecs/qdg_workers.h"
#include "graphics/emote.h"
#include "graphics/font_list.h"
#include "graphics/gpu_renderer.h"
#include "graphics/image_decode.h"
#include "graphics/read_ahead_thread.h"
#include "graphics/system_objects.h"
#include "plugins/emote_bridge.h"

std::vector<const StartValues*>& GraphicsStartValues() {
  static std::vector<const StartValues*> lists;
  return lists;
}

void StopGraphicsForTests() {
  StopReadAheadThread();
  StopQdgWorkers();
  StopImageDecodeThread();
  ResetGpuStartForTests();
  if (g_EmoteAvailable) ReleaseAllEmotePlayers();
  FreeTextSlots();
}

void ResetGraphicsStateForTests() {
  // The trees of every kind are made with the system objects; the script system has let go of its tasks.
  FreeObjectTreesForTests();
  RestoreStartValues(GraphicsStartValues());
}
