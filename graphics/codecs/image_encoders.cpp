// libjpeg reports a fatal error through error_exit, which jumps back with longjmp: as in the decoder, the code
// between the recovery point and the library calls is plain C-style, with no object that has a destructor.
#include "graphics/codecs/image_encoders.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>
#include <spng.h>
#include <webp/encode.h>

// Frees the buffer with free() and resets both fields, so a second call on the same file does
// nothing.
void FreeEncoded(EncodedFile& file) {
  std::free(file.data);
  file.data = nullptr;
  file.size = 0;
}

namespace {

// Writes the low `bytes` bytes of v, least significant first: v = 54, bytes = 4 gives 36 00 00 00.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// `pub` must stay the first member: JpegErrorExit casts the library's cinfo->err pointer back to
// the whole JpegError.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// error_exit must not return, so it jumps back to the recovery point set in RunCompressor;
// output_message is silenced.
void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->recovery, 1); }
void JpegSilent(j_common_ptr) {}

struct JpegEncodeJob {
  const uint8_t* bgra;
  JDIMENSION width, height;
  int quality;
  unsigned char* buffer;  // the library's output (malloc)
  unsigned long size;
};

int RunCompressor(JpegEncodeJob* job) {
  jpeg_compress_struct cinfo;
  JpegError err;
  // A zeroed struct lets jpeg_destroy_compress in the recovery branch run even if the jump comes
  // before jpeg_create_compress has finished.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = JpegSilent;
  // Nonzero only when JpegErrorExit jumps back; job->buffer may then hold a partial output, which
  // EncodeJpegFile frees.
  if (setjmp(err.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return -1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &job->buffer, &job->size);
  cinfo.image_width = job->width;
  cinfo.image_height = job->height;
  // The library swaps the channels while it reads the rows: no row buffer of our own.
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, job->quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Each scanline starts at next_scanline * pitch, computed in size_t so large pictures do not
  // overflow.
  const size_t pitch = size_t{job->width} * 4;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(job->bgra + cinfo.next_scanline * pitch);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

bool EncodeBmpFile(const uint8_t* bgra, int32_t width, int32_t height, EncodedFile& out) {
  // Each 24-bit row is padded up to a multiple of 4 bytes: width 5 gives 15 bytes, (15 + 3) & ~3 =
  // 16.
  const size_t row = (size_t(width) * 3 + 3) & ~size_t{3};
  const size_t pixels = row * size_t(height);
  // 54 bytes of headers: the 14-byte file header, then the 40-byte info header.
  const size_t total = 54 + pixels;
  // The BMP file-size field is 32 bits.
  if (total > 0xFFFFFFFFu) return false;
  // calloc leaves the unwritten header fields (compression, palette counts) and the row padding at
  // zero.
  auto* p = static_cast<uint8_t*>(std::calloc(total, 1));
  if (!p) return false;
  p[0] = 'B', p[1] = 'M';
  PutLe(p + 2, static_cast<uint32_t>(total), 4);
  PutLe(p + 10, 54, 4);
  PutLe(p + 14, 40, 4);
  PutLe(p + 18, static_cast<uint32_t>(width), 4);
  // A positive height means bottom-up rows, so the loop below reads source rows from the last one
  // upwards.
  PutLe(p + 22, static_cast<uint32_t>(height), 4);
  PutLe(p + 26, 1, 2);
  PutLe(p + 28, 24, 2);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = bgra + size_t(height - 1 - y) * size_t(width) * 4;
    uint8_t* dst = p + 54 + size_t(y) * row;
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
  }
  out.data = p;
  out.size = total;
  return true;
}

int EncodePngFile(const uint8_t* bgra, int32_t width, int32_t height, int level, EncodedFile& out, bool& ihdrFailed) {
  ihdrFailed = false;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  // libspng takes R, G, B, A, so a swapped copy is made; it is freed on every path.
  auto* rgba = static_cast<uint8_t*>(std::malloc(bytes));
  if (!rgba) return SPNG_EMEM;
  for (size_t i = 0; i < bytes; i += 4) {
    rgba[i] = bgra[i + 2];
    rgba[i + 1] = bgra[i + 1];
    rgba[i + 2] = bgra[i];
    rgba[i + 3] = bgra[i + 3];
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) {
    std::free(rgba);
    return -2;
  }
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, level);
  spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(width);
  ihdr.height = static_cast<uint32_t>(height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int r = spng_set_ihdr(ctx, &ihdr);
  if (r != 0) {
    ihdrFailed = true;
  } else {
    r = spng_encode_image(ctx, rgba, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (r == 0) {
      int error = 0;
      size_t size = 0;
      // On success the PNG buffer passes from the context to `out`, so spng_ctx_free below leaves
      // it alone.
      out.data = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
      out.size = size;
      // A null buffer gives the library's error code, or SPNG_EMEM when it reported none.
      r = out.data ? 0 : (error ? error : SPNG_EMEM);
    }
  }
  spng_ctx_free(ctx);
  std::free(rgba);
  return r;
}

int EncodeJpegFile(const uint8_t* bgra, int32_t width, int32_t height, int quality, EncodedFile& out) {
  // A null buffer with size 0 makes jpeg_mem_dest allocate and grow the output itself.
  JpegEncodeJob job{bgra, static_cast<JDIMENSION>(width), static_cast<JDIMENSION>(height), quality, nullptr, 0};
  const int r = RunCompressor(&job);
  if (r != 0) {
    std::free(job.buffer);
    return -1;
  }
  out.data = job.buffer;
  out.size = job.size;
  return 0;
}

size_t EncodeWebpFile(const uint8_t* bgra, int32_t width, int32_t height, int quality, EncodedFile& out) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return 0;
  config.method = 6;
  // A negative quality selects lossless; `exact` keeps the colour under fully transparent pixels
  // instead of letting the encoder change it.
  if (quality < 0) {
    config.lossless = 1;
    config.quality = 100;
    config.exact = 1;
  } else {
    config.quality = static_cast<float>(quality);
    config.alpha_quality = 100;
  }
  // Lossless encoding works on ARGB samples; lossy encoding converts the import to YUV.
  picture.use_argb = config.lossless;
  picture.width = width;
  picture.height = height;
  if (!WebPPictureImportBGRA(&picture, bgra, width * 4)) {
    WebPPictureFree(&picture);
    return 0;
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const int ok = WebPEncode(&config, &picture);
  // The picture is freed before the result is checked; the encoded bytes live only in `writer`.
  WebPPictureFree(&picture);
  if (!ok || writer.size == 0) {
    // Frees whatever the writer collected before the failure.
    WebPMemoryWriterClear(&writer);
    return 0;
  }
  // The writer's buffer comes from WebPMalloc; handed on as is (libwebp uses malloc).
  out.data = writer.mem;
  out.size = writer.size;
  return out.size;
}
