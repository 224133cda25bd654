// The payload of a sound object, shared by the sound channels and the sound decoder modules (the modules read the
// loaded file and the format from it, and decode into its staging block). Laid out as a typed record; only the
// field order follows the record that the modules were written against.
#pragma once

#include <cstdint>

enum SoundStreamKind : uint8_t { kStreamNone = 0, kStreamOgg = 1, kStreamPcm = 2, kStreamOpus = 3 };
enum SoundChannelState : int8_t {
  kChannelIdle = 0,
  kChannelOpened = 1,
  kChannelFadingIn = 2,
  kChannelPlaying = 3,
  kChannelFadingOut = 4,
};

constexpr uint32_t kSoundCarryBytes = 4096;  // the reader's step, and the carry block's size
constexpr uint32_t kSoundNameBytes = 261;

struct SoundWaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

struct SoundRecord {
  char name[kSoundNameBytes] = {};  // the found file name (empty: nothing to play)
  uint8_t streamKind = kStreamNone;
  uint8_t enabled = 1;
  uint8_t wavConversion = 0;  // 0 PCM used in place, 2 converted to PCM
  int8_t state = kChannelIdle;
  uint8_t paused = 0;  // paused by command
  int32_t loopLimit = 0;
  int32_t loopsDone = 0;
  int32_t playCount = 0;  // passes left for the reader (0 for ever, 1 the last)
  int64_t playedBytes = 0;
  int64_t lengthMs = 0;
  int32_t startMs = 0;
  int32_t loopMs = 0;
  uint32_t pauseTime = 0;  // ms clock when suspended; 0 = not suspended
  int32_t endMs = 0;
  int32_t pendingLoopMs = 0;  // the loop and end the reader wrapped at, while the tracker still plays towards them
  int32_t pendingEndMs = 0;
  int32_t pan = 256;
  int32_t speed = 256;
  int32_t volume = 256;
  int32_t fadeFrom = 0;
  int32_t fadeTarget = 256;
  int32_t previousTarget = 256;
  int32_t fadeMs = 0;
  int32_t fadeStep = 0;  // unused: a fade's level comes from its start time and length; kept for the layout
  uint32_t fadeStart = 0;
  uint32_t fadeEndMark = 0;
  uint8_t* fileData = nullptr;  // the whole file (or the converted PCM), from AllocZeroed
  uint8_t* staging = nullptr;   // half a buffer + kSoundCarryBytes
  uint8_t* carry = nullptr;     // kSoundCarryBytes
  uint32_t writeOffset = 0;
  uint32_t lastCursor = 0;
  int64_t readerPos = 0;  // bytes the reader has taken since the last seek, counted from the seek's position
  uint8_t nextHalf = 1;   // 1: fill the second half once the cursor is in the first; 2: the first once past half
  uint32_t readOffset = 0;
  int32_t carryBytes = 0;
  int64_t leadSilence = 0;
  int64_t bytesPerSecond = 0;
  int32_t buffer = 0;  // the mixer buffer (0: none)
  uint32_t streamPos = 0;
  uint32_t fileSize = 0;
  const uint8_t* pcm = nullptr;
  uint32_t pcmBytes = 0;
  uint32_t bufferBytes = 0;  // one second
  SoundWaveFormat format;
  void* decoder = nullptr;  // a decoder module's state
};
