// The save file: a header with a table of 1,024 record offsets, then records keyed by data number. Shared by the
// engine's writer and reader and by qvmake's writer of test saves, so like files/pack_format.h it includes nothing
// from the runtime. Every number is little-endian.
//
//   0     "VIVA"                 magic
//   4     u32 480                version
//   8     u32                    record count (in an in-memory image: the image's size; nobody reads it)
//   12    u32 1,024              slots
//   16    u32[1,024]             offset of the record of data number n at 12 + 4n; 0 = none
//   4112  records                u32 data number, then the body
//
// A body: u8 kind, u8 1, u16 variable id (kind 0), u32 stored size S, u32 unpacked size, then S bytes: the
// compressed payload (kinds 0 and 1) or entries laid out like kind-0 bodies (kind 2). The body of data number 1,024
// carries the in-memory save images: per image slot u32 length, u32 compressed length and the compressed bytes.
#pragma once

#include <cstdint>

namespace sav {

constexpr char kMagic[4] = {'V', 'I', 'V', 'A'};
constexpr uint32_t kVersion = 480;
constexpr uint32_t kSlotCount = 1024;
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kRecordsStart = kHeaderSize + 4 * kSlotCount;  // 4,112
// Where the offset of data number n (1..1,024) is kept.
constexpr uint32_t TableEntryOffset(uint32_t n) { return 12 + 4 * n; }

constexpr uint32_t kBodyHeaderSize = 12;
constexpr uint32_t kRecordHeaderSize = 4 + kBodyHeaderSize;  // the data number and the body header

enum RecordKind : uint8_t { kKindVariable = 0, kKindCg = 1, kKindGroup = 2 };

// Data numbers: 1..1,023 hold records of the scripts; 1,024 only the record of the in-memory images.
constexpr uint32_t kImageDataNumber = 1024;
constexpr uint32_t kLastScriptDataNumber = 1023;
constexpr int kMemImageCount = 500;

// Variable payloads: u32 type (1 integer, 2 double, 3 text), u32 dimension count, the sizes, u32 data size, data.
constexpr uint32_t kMaxSavedDimensions = 8;
constexpr uint32_t kMaxVariableDataSize = 40000000;
constexpr uint32_t kMaxSavedTextLength = 4096;

// The CG payload: u32 kLayerImageSize, u32 pixel bytes (width * 4 * height), the layer image, then the pixels.
// The layer image keeps the layer's fields at these offsets (little-endian; pointers, handles and owned names are
// written as 0, so a CG record of a save written by another program restores only what qvrun wrote).
constexpr uint32_t kLayerImageSize = 1680;
namespace layer {
constexpr uint32_t kRefCount = 88;        // i64
constexpr uint32_t kExtra = 96;           // 2 x i64
constexpr uint32_t kX = 112;              // i64
constexpr uint32_t kY = 120;              // i64
constexpr uint32_t kGrey = 128;           // i32
constexpr uint32_t kTone = 132;           // i32
constexpr uint32_t kWidth = 136;          // i32
constexpr uint32_t kHeight = 140;         // i32
constexpr uint32_t kRecordFlag = 144;     // u8
constexpr uint32_t kOpacity = 146;        // i16
constexpr uint32_t kMaskThreshold = 148;  // i16
constexpr uint32_t kMaskSoftness = 150;   // i16
constexpr uint32_t kTransparent = 152;    // u8
constexpr uint32_t kBlendMode = 153;      // i8
constexpr uint32_t kVisible = 154;        // u8
constexpr uint32_t kLoadedWidth = 184;    // i32
constexpr uint32_t kLoadedHeight = 188;   // i32
constexpr uint32_t kShrink = 193;         // u8
constexpr uint32_t kX100 = 208;           // i64
constexpr uint32_t kY100 = 216;           // i64
constexpr uint32_t kScaleX = 224;         // i64
constexpr uint32_t kScaleY = 232;         // i64
constexpr uint32_t kPivotX = 240;         // i64
constexpr uint32_t kPivotY = 248;         // i64
constexpr uint32_t kGpuValues = 256;      // 3 x i64
constexpr uint32_t kRotation = 280;       // 3 x f32
constexpr uint32_t kGrey2 = 292;          // i32
constexpr uint32_t kTone2 = 296;          // i32
constexpr uint32_t kSecondFlag = 300;     // u8
constexpr uint32_t kCrossFade = 308;      // i16
}  // namespace layer

}  // namespace sav
