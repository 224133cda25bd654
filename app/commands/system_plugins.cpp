// Plug-in sub-functions of the system-service command: the WebM picture module (24001..24009) and the opaque
// module's two calls (1001, 1002). A module that is not loaded makes its sub-functions do nothing.
#include "app/commands/system_services.h"
#include "app/reset_for_tests.h"
#include "core/errors.h"
#include "graphics/dirty_regions.h"
#include "graphics/layer_record.h"
#include "objects/object_path.h"
#include "objects/object_tree.h"
#include "plugins/plugin_table.h"

// Filled by sub-functions 24003 and 24004 rather than written to the result variable.
int64_t g_WebmTime = 0;
int64_t g_WebmTotalTime = 0;
const StartValues kStart(AppStartValues(), g_WebmTime, g_WebmTotalTime);

int32_t SysWebmPreload(SystemCall& c) {
  if (!g_Plugins.dodaz.module || !g_Plugins.dodaz.preload) return 0;
  int32_t width = 0, height = 0, third = 0;
  // The size the module reports is not used. A non-zero return is only shown, and the call still
  // returns 0.
  const int ret = g_Plugins.dodaz.preload(c.ta.c_str(), 0, 0, &width, &height, &third);
  if (ret != 0) ShowMessageBox("", "QVWEBM_PRELOAD Error. ret = %d", ret);
  return 0;
}

int32_t SysWebmLoad(SystemCall& c) {
  if (!g_Plugins.dodaz.module || !g_Plugins.dodaz.load) return 0;
  std::string path;
  // The name is resolved against the current CG object path, and a failed resolve is an error.
  const int resolved = ResolveObjectPath(path, c.ta, g_CurrentObjectPaths[kKindCg], false);
  if (resolved < 0) return -1;
  ObjectNode* node = FindObjectNode(CgRoot(), path, resolved);
  LayerRecord* layer = node ? LayerOf(node) : nullptr;
  // A layer that does not exist, or has no picture, is left alone.
  if (!layer || !layer->mPixels) return 0;
  // The module draws into the layer's pixels, given the height and the width times four. The node
  // is then marked dirty, and the module's return goes to the result.
  const int ret = g_Plugins.dodaz.load(layer->mPixels, layer->mHeight, layer->mWidth * 4);
  MarkNodeDirty(node);
  return c.StoreNumber(ret);
}

int32_t SysWebmTime(SystemCall&) {
  if (g_Plugins.dodaz.module && g_Plugins.dodaz.getTime) g_WebmTime = g_Plugins.dodaz.getTime();
  return 0;
}

int32_t SysWebmTotalTime(SystemCall&) {
  if (g_Plugins.dodaz.module && g_Plugins.dodaz.getTotalTime)
    g_WebmTotalTime = static_cast<uint32_t>(g_Plugins.dodaz.getTotalTime());
  return 0;
}

int32_t SysWebmEnd(SystemCall&) {
  if (!g_Plugins.dodaz.module || !g_Plugins.dodaz.end) return 0;
  const int ret = g_Plugins.dodaz.end();
  if (ret != 0) ShowMessageBox("", "QVWEBM_END Error. ret = %d", ret);
  return 0;
}

int32_t SysRuzidPair(SystemCall& c) {
  // Passes n2 and n3 narrowed to 32 bits, and nothing is stored.
  if (g_Plugins.ruzid.module && g_Plugins.ruzid.entry2)
    g_Plugins.ruzid.entry2(static_cast<int32_t>(c.n[2]), static_cast<int32_t>(c.n[3]));
  return 0;
}

int32_t SysRuzidVoid(SystemCall&) {
  if (g_Plugins.ruzid.module && g_Plugins.ruzid.entry3) g_Plugins.ruzid.entry3();
  return 0;
}
