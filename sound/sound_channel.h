// Sound channels: each sound object's record owns its file in memory and one looping mixer buffer of one second,
// refilled by halves while it plays. On this base the sound thread applies volume (a product down the tree of
// groups), pan, speed, fades, loops with a loop and an end point, play counts and pauses. Everything here runs on
// the sound thread (or a test's tick) under g_MainLock. Results: 0, or a negative sound error (ignored by the
// thread, written to the debug log where a sound fails to load).
#pragma once

#include <cstdint>

#include "objects/object_tree.h"
#include "plugins/sound_record.h"

// Sound errors.
constexpr int kSoundErrAlreadyLoaded = -1010;
constexpr int kSoundErrNotLoaded = -1020;
constexpr int kSoundErrCarryPresent = -1060;
constexpr int kSoundErrNoMemory = -1070;
constexpr int kSoundErrStagingPresent = -1080;
constexpr int kSoundErrStagingMemory = -1090;
constexpr int kSoundErrBufferCreate = -1120;
constexpr int kSoundErrDecoderMissing = -1130;
constexpr int kSoundErrTrackNoBuffer = -310;
constexpr int kSoundErrTrackCursor = -320;
constexpr int kSoundErrRefillNoBuffer = -330;
constexpr int kSoundErrRefillCursor = -340;
constexpr int kSoundErrSuspendNoBuffer = -410;
constexpr int kSoundErrResumeNoBuffer = -430;
constexpr int kSoundErrResumePlay = -440;
constexpr int kSoundErrBufferWrite = -3040;

// Loading (open and play): the file (or the start-up test's silence), its decoder and its buffer. A failure leaves
// nothing allocated and is written to the debug log with the file's name.
int LoadSoundData(ObjectNode* node);
int OpenSoundDecoder(SoundRecord& r);
int LoadWaveData(SoundRecord& r);
int CreateChannelBuffer(SoundRecord& r);
// Seeks the reader; the seek's byte position (the played bytes from there) goes to `seekBytes`.
int SeekSoundStream(SoundRecord& r, int32_t ms, int64_t& seekBytes);
// Decodes the next half into the staging block and writes it at the record's write offset.
int DecodeSoundHalf(SoundRecord& r);
// Starts a loaded channel from its start position with a fade in over `fadeMs` (state 2).
int StartSoundChannel(ObjectNode* node, uint32_t fadeMs);

// The tick's passes over a tree (the node, the children of groups, the later siblings).
void RefillSoundStreams(ObjectNode* node);
void TrackSoundPositions(ObjectNode* node);
void UpdateSoundFades(ObjectNode* node);
// Whether a channel of the tree other than the start-up test's silence plays or fades: only then does a late tick
// change what is heard or what the scripts read.
bool AnyAudibleSound(ObjectNode* node);

// Volume, pan and speed.
int32_t GetEffectiveVolume(const ObjectNode* node);
void ApplySoundVolume(ObjectNode* node, int32_t volume);
void ApplyGroupVolume(ObjectNode* group);
void SetBufferVolume(SoundRecord& r, int32_t volume);
// The mixer's levels in hundredths of a decibel.
int32_t VolumeToHundredthsDb(int32_t volume);
int32_t PanToHundredthsDb(int32_t pan);
uint32_t SpeedToFrequency(uint32_t rate, int32_t speed);
void SetBufferPan(SoundRecord& r, int32_t pan);
void ApplySoundSpeed(SoundRecord& r, int32_t speed);

// Pauses.
void SetSoundTreePause(ObjectNode* node, int flag);
void SetSoundNodePause(ObjectNode* node, int flag);
bool IsSoundEnabledUpTree(const ObjectNode* node);
bool IsSoundPausedUpTree(const ObjectNode* node);
int SuspendSoundChannel(SoundRecord& r);
int ResumeSoundChannel(ObjectNode* node);

// Stops the buffer and frees everything the channel holds but the record.
void CloseSoundChannel(SoundRecord& r);
void CloseSoundTree(ObjectNode* node);

// The level of one side at the frame being heard (0 left, 1 right); -1 without a buffer or a usable frame.
int32_t ReadSoundLevel(SoundRecord& r, int side);
// What scripts read between ticks: the volume with a running fade's level at this moment, and the play position in
// ms of what is heard now (the tick's count and the cursor's move since). A held channel reads where it stands.
int32_t SoundVolumeNow(const ObjectNode* node);
int64_t SoundPositionNowMs(const ObjectNode* node);
