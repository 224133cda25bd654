// The save data in memory: the records built by the save command, kept by data number until a save with a target
// writes them, and the 500 in-memory save images (each a whole save file's bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "save/save_buffer.h"
#include "save/save_format.h"

struct LayerRecord;
struct ScriptVariable;

// Record bodies by data number (index 1..1,024; 0 unused); an empty buffer holds no record.
extern std::array<SaveBuffer, sav::kSlotCount + 1> g_MemSaveBuffers;
// The in-memory save images 0..499.
extern std::array<SaveBuffer, sav::kMemImageCount> g_MemImageBuffers;

// -1 frees every record; else data number n's.
void FreeMemorySave(int n);
// Start-up: every image empty. Shutdown: every image and record freed.
void ClearMemImageTables();
void FreeMemorySaves();

// The payload of a variable before compression (the scalar form without dimensions, else the array form).
// False when memory runs out.
bool SerializeVarToSave(uint32_t id, SaveBuffer& out);
// The payload of a CG layer before compression: the layer image and the pixels. False when memory runs out.
bool SerializeCgToSave(const LayerRecord& layer, SaveBuffer& out);
// Writes the layer image (sav::kLayerImageSize bytes) of a layer.
void WriteLayerImage(const LayerRecord& layer, uint8_t* image);

// Record bodies: kind 0 (one variable), kind 1 (one CG layer), kind 2 (every variable of `kind` and `type`, in
// table order). 0, or -1 after the message (codec or memory).
int BuildVariableRecord(uint32_t id, SaveBuffer& body);
int BuildCgRecord(const LayerRecord& layer, SaveBuffer& body);
int BuildGroupRecord(uint8_t kind, uint8_t type, SaveBuffer& body);
// Packs the 500 in-memory images into the record of data number 1,024 (replacing an earlier one). 0 or -1.
int BuildCompressedSaveRecord();

// The bytes of an in-memory image holding every record built for data numbers 1..1,023.
bool BuildMemImage(SaveBuffer& out);

// The result of checking an existing save file before saving into it.
enum class MergeResult { kOk, kBadMagic, kBadVersion, kBadRecord, kNoMemory };
// A new save file: the records of `old` (when given) that no built record replaces, copied, then the built
// records. `badNumber` names the data number of a record that does not lie inside the file or carries another
// number (kBadRecord).
MergeResult BuildSaveFile(std::span<const uint8_t> old, bool haveOld, SaveBuffer& out, uint32_t& badNumber);
