/*
 * Encodes a GiflibPicture into GIF bytes in memory with giflib, and decodes GIF bytes back into
 * each image's indices. Both directions go through callbacks that append to, or read from, a
 * std::vector held in giflib's UserData. Encoding writes the screen descriptor with the global
 * table first. Then, for each image, it writes an optional graphic control extension, the image
 * descriptor with its local table, and the rows. Decoding slurps the whole file and copies out
 * each image's raster.
 */
#include "tests/support/giflib_writer.h"

#include <gif_lib.h>

#include <cstring>

namespace {

// giflib's output callback appends the n bytes to the vector EGifOpen was given and reports all n
// as written.
int Write(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// A read position over a file held in memory, for the decode callback.
struct Input {
  const std::vector<uint8_t>* file;
  size_t pos = 0;
};

int Read(GifFileType* gif, GifByteType* bytes, int n) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t left = in->file->size() - in->pos;
  // Takes at most what is left: with 10 bytes, pos 8 and n 4, it copies 2; at the end it returns
  // 0.
  const size_t take = size_t(n) < left ? size_t(n) : left;
  std::memcpy(bytes, in->file->data() + in->pos, take);
  in->pos += take;
  return int(take);
}

ColorMapObject* MakeMap(const std::vector<uint32_t>& colours) {
  std::vector<GifColorType> entries(colours.size());
  // The truncating casts keep one byte each, and the top byte is dropped: 0x0020C040 gives red
  // 0x20, green 0xC0 and blue 0x40.
  for (size_t i = 0; i < colours.size(); ++i)
    entries[i] = {GifByteType(colours[i] >> 16), GifByteType(colours[i] >> 8), GifByteType(colours[i])};
  return GifMakeMapObject(int(colours.size()), entries.data());
}

}  // namespace

std::vector<uint8_t> GiflibEncode(const GiflibPicture& p, std::string& error) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, Write, &err);
  if (!gif) {
    error = "EGifOpen";
    return {};
  }
  // Asks for the GIF89 version, in which graphic control extensions are defined.
  EGifSetGifVersion(gif, true);
  ColorMapObject* global = MakeMap(p.colours);
  bool ok = EGifPutScreenDesc(gif, p.screenWidth, p.screenHeight, global->BitsPerPixel, 0, global) == GIF_OK;
  GifFreeMapObject(global);
  for (const GiflibImage& image : p.images) {
    if (!ok) break;
    if (image.transparentIndex >= 0) {
      // The first byte 1 sets the transparency flag, the two delay bytes stay 0, and the last byte
      // is the transparent index.
      const GifByteType gce[4] = {1, 0, 0, GifByteType(image.transparentIndex)};
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce) == GIF_OK;
    }
    ColorMapObject* local = image.localColours.empty() ? nullptr : MakeMap(image.localColours);
    // giflib drops (without freeing) the previous image's table when the next image has none.
    if (!local && gif->Image.ColorMap) {
      GifFreeMapObject(gif->Image.ColorMap);
      gif->Image.ColorMap = nullptr;
    }
    ok = ok &&
         EGifPutImageDesc(gif, image.left, image.top, image.width, image.height, image.interlaced, local) == GIF_OK;
    if (local) GifFreeMapObject(local);
    // Writes `width` indices per row, in the order they are stored, and stops at the first row
    // giflib refuses.
    for (int y = 0; ok && y < image.height; ++y)
      ok = EGifPutLine(gif, const_cast<GifPixelType*>(image.indices.data()) + size_t(y) * image.width, image.width) ==
           GIF_OK;
  }
  // The close runs even after a failure, so the handle is always released; a failing close also
  // fails the picture.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (!ok) {
    error = "giflib refused the picture";
    return {};
  }
  return out;
}

bool GiflibDecode(const std::vector<uint8_t>& file, std::vector<std::vector<uint8_t>>& images) {
  Input in{&file};
  int err = 0;
  GifFileType* gif = DGifOpen(&in, Read, &err);
  if (!gif) return false;
  const bool ok = DGifSlurp(gif) == GIF_OK;
  // Cleared whatever the slurp returned, so `images` is left empty when giflib refuses the file.
  images.clear();
  for (int i = 0; ok && i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    images.emplace_back(s.RasterBits, s.RasterBits + size_t(s.ImageDesc.Width) * size_t(s.ImageDesc.Height));
  }
  DGifCloseFile(gif, &err);
  return ok;
}
