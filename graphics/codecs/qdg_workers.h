// The 16 qdg strip workers: each decodes one strip of a qdg picture straight into its band of the picture's
// block, so that the strips of one picture decode at once. They start with the image decode thread; without them
// (a decoder run alone, in a test or a fuzz entry) the strips decode one after another on the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/codecs/decoded_image.h"

// One strip: where its data is, which band it fills, and the reports its codec asked for.
struct QdgStripJob {
  uint32_t worker = 0;  // 0..15
  uint32_t size = 0;    // bytes of the strip's data
  uint32_t firstRow = 0;
  uint8_t codec = 0;
  uint8_t* destination = nullptr;  // the band's first row
  const uint8_t* source = nullptr;
  uint32_t width = 0;  // the band: width x rows pixels, pitch width * 4
  uint32_t rows = 0;
  std::vector<DecodeReport> reports;
  bool wrote = false;  // the codec wrote every pixel of the band
};

void StartQdgWorkers();
// Sets g_AbortAll, wakes every worker and joins it. A strip being decoded is finished first.
void StopQdgWorkers();

// Decodes every job's strip into its band: on the workers when they run, else here. Returns when every strip is
// done. One call at a time (a second caller waits).
void RunQdgStrips(std::vector<QdgStripJob>& jobs);

// Decodes one strip into its band and sets `wrote` when every pixel of it was written. A strip whose image is not
// the band's size writes nothing; a codec that fails may leave the band part-written (the caller clears it).
void DecodeQdgStrip(QdgStripJob& job);

// The procedure of worker `index`; returns 0 when it ends.
int QdgStripDecodeThreadMain(uint32_t index);
