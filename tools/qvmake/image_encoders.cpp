// The library encoders of image_writers.h: PNG (libspng), JPEG (libjpeg), lossless WebP (libwebp), lossless JPEG XL
// (libjxl).
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs <cstdio> first.
#include <jpeglib.h>
#include <jxl/encode.h>
#include <spng.h>
#include <webp/encode.h>

#include "tools/qvmake/image_writers.h"

namespace {

struct JpegWriteError {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// pub is the first member, so cinfo->err, which points at it, can be cast back to the whole struct
// to reach `recovery`.
void JpegWriteErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegWriteError*>(cinfo->err)->recovery, 1);
}

// Plain C-style: the library's error exit jumps back here, so nothing in this function has a destructor. `rows`
// holds the picture in the input colour space; `out` and `outSize` receive a block from the library's allocator.
bool CompressJpeg(const uint8_t* rows, int32_t width, int32_t height, int components, J_COLOR_SPACE space, int quality,
                  bool adobe, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  JpegWriteError err;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegWriteErrorExit;
  // setjmp returns 0 on the first pass; a library error in any call below longjmps here with 1,
  // destroying the compressor and reporting failure. EncodeJpeg frees whatever block `*out` holds
  // either way.
  if (setjmp(err.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // EncodeJpeg passes a null `*out`, so the library allocates a growing block and sets `*out` and
  // `*outSize` when compression finishes.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  // jpeg_set_defaults picks the JPEG colour space from in_color_space, so that must be set first;
  // quality and the Adobe marker then override the defaults.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  // Input rows are packed without padding: a 100-pixel RGB row is 300 bytes, so scanline 2 starts
  // at byte 600.
  const size_t pitch = size_t(width) * size_t(components);
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW is a non-const pointer type, hence the cast on the caller's const rows.
    JSAMPROW row = const_cast<JSAMPROW>(rows + cinfo.next_scanline * pitch);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Destroying the compressor releases the library's working memory; the output block stays with
  // the caller.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbaImage& image, PngColour colour, std::string& error, uint32_t trnsKey,
                               bool interlaced) {
  std::vector<uint8_t> pixels;
  uint8_t colourType = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  const size_t count = size_t(image.width) * size_t(image.height);
  if (colour == PngColour::kRgba) {
    pixels = image.rgba;
  } else if (colour == PngColour::kGrey) {
    colourType = SPNG_COLOR_TYPE_GRAYSCALE;
    // The grey sample is each pixel's green byte, not a weighted luminance.
    for (size_t i = 0; i < count; ++i) pixels.push_back(image.rgba[i * 4 + 1]);
  } else {
    // kRgb and kRgbWithTrns both come here: three bytes per pixel with alpha dropped.
    colourType = SPNG_COLOR_TYPE_TRUECOLOR;
    for (size_t i = 0; i < count; ++i)
      pixels.insert(pixels.end(), image.rgba.begin() + i * 4, image.rgba.begin() + i * 4 + 3);
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx) {
    error = "no encoder";
    return {};
  }
  // The file is built in spng's own buffer and fetched with spng_get_png_buffer after the final
  // encode.
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<uint32_t>(image.width);
  ihdr.height = static_cast<uint32_t>(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = colourType;
  ihdr.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  int ret = spng_set_ihdr(ctx, &ihdr);
  // The tRNS chunk is set only once the header was accepted; the key splits into 8-bit samples,
  // e.g. 0x00FF8000 gives red 255, green 128, blue 0.
  if (ret == 0 && colour == PngColour::kRgbWithTrns) {
    spng_trns trns{};
    trns.red = static_cast<uint16_t>((trnsKey >> 16) & 0xFF);
    trns.green = static_cast<uint16_t>((trnsKey >> 8) & 0xFF);
    trns.blue = static_cast<uint16_t>(trnsKey & 0xFF);
    ret = spng_set_trns(ctx, &trns);
  }
  if (ret == 0) ret = spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::vector<uint8_t> out;
  if (ret == 0) {
    size_t length = 0;
    // The returned block belongs to the caller, so it is freed here once copied.
    void* buffer = spng_get_png_buffer(ctx, &length, &ret);
    if (buffer) {
      const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
      out.assign(bytes, bytes + length);
      std::free(buffer);
    }
  }
  // Whichever step failed leaves `ret` nonzero, so `out` stays empty and `error` takes spng's
  // message; the context is freed on every path.
  if (ret != 0) error = spng_strerror(ret);
  spng_ctx_free(ctx);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const RgbaImage& image, JpegColour colour, int quality, std::string& error) {
  const size_t count = size_t(image.width) * size_t(image.height);
  std::vector<uint8_t> rows;
  int components = 3;
  J_COLOR_SPACE space = JCS_RGB;
  if (colour == JpegColour::kGrey) {
    components = 1;
    space = JCS_GRAYSCALE;
    // As in EncodePng, the green byte becomes the grey sample.
    for (size_t i = 0; i < count; ++i) rows.push_back(image.rgba[i * 4 + 1]);
  } else if (colour == JpegColour::kCmyk) {
    components = 4;
    space = JCS_CMYK;
    // Adobe's inverted inks: 255 means no ink, so C, M, Y hold R, G, B and K is 255.
    for (size_t i = 0; i < count; ++i)
      rows.insert(rows.end(), {image.rgba[i * 4], image.rgba[i * 4 + 1], image.rgba[i * 4 + 2], 255});
  } else {
    // kRgb: three bytes per pixel, alpha dropped.
    for (size_t i = 0; i < count; ++i)
      rows.insert(rows.end(), image.rgba.begin() + i * 4, image.rgba.begin() + i * 4 + 3);
  }
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  const bool ok = CompressJpeg(rows.data(), image.width, image.height, components, space, quality,
                               colour == JpegColour::kCmyk, &buffer, &length);
  std::vector<uint8_t> out;
  // On failure `buffer` may still be null; std::free of null does nothing.
  if (ok && buffer) out.assign(buffer, buffer + length);
  std::free(buffer);
  if (!ok) error = "jpeg compression failed";
  return out;
}

std::vector<uint8_t> EncodeWebpLossless(const RgbaImage& image, std::string& error) {
  WebPConfig config;
  WebPPicture picture;
  WebPMemoryWriter writer;
  std::vector<uint8_t> out;
  // Either init returning false means the headers and the linked library disagree on version.
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    error = "webp set-up failed";
    return out;
  }
  config.lossless = 1;
  config.exact = 1;  // keep the colour of fully transparent pixels
  picture.use_argb = 1;
  picture.width = image.width;
  picture.height = image.height;
  WebPMemoryWriterInit(&writer);
  // WebPMemoryWrite appends each chunk of output to `writer`, reached through custom_ptr.
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  // The stride is width * 4 because RgbaImage rows carry no padding; picture and writer are freed
  // on both outcomes.
  if (WebPPictureImportRGBA(&picture, image.rgba.data(), image.width * 4) && WebPEncode(&config, &picture))
    out.assign(writer.mem, writer.mem + writer.size);
  else
    error = "webp encoding failed";
  WebPPictureFree(&picture);
  WebPMemoryWriterClear(&writer);
  return out;
}

std::vector<uint8_t> EncodeJxlLossless(const RgbaImage& image, std::string& error) {
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  std::vector<uint8_t> out;
  if (!enc) {
    error = "no encoder";
    return out;
  }
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = static_cast<uint32_t>(image.width);
  info.ysize = static_cast<uint32_t>(image.height);
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.num_extra_channels = 1;
  info.alpha_bits = 8;
  // libjxl requires the original colour profile to be kept when a frame is set lossless.
  info.uses_original_profile = JXL_TRUE;
  JxlColorEncoding colourEncoding;
  JxlColorEncodingSetToSRGB(&colourEncoding, JXL_FALSE);
  // Four interleaved 8-bit channels, native byte order, alignment 0 (rows packed).
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  bool ok = JxlEncoderSetBasicInfo(enc, &info) == JXL_ENC_SUCCESS &&
            JxlEncoderSetColorEncoding(enc, &colourEncoding) == JXL_ENC_SUCCESS;
  // Frame settings are made only once the basic info and colour encoding were accepted.
  JxlEncoderFrameSettings* settings = ok ? JxlEncoderFrameSettingsCreate(enc, nullptr) : nullptr;
  ok = settings && JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
       JxlEncoderAddImageFrame(settings, &format, image.rgba.data(), image.rgba.size()) == JXL_ENC_SUCCESS;
  if (ok) {
    // Closing input tells the encoder no more frames come, so ProcessOutput can run to the end.
    JxlEncoderCloseInput(enc);
    out.resize(4096);
    uint8_t* next = out.data();
    size_t avail = out.size();
    for (;;) {
      const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
      if (status == JXL_ENC_NEED_MORE_OUTPUT) {
        // The written count is saved before resizing because resize may move the buffer; from 4096
        // full, the buffer becomes 8192 with `next` at 4096 and 4096 bytes free.
        const size_t used = static_cast<size_t>(next - out.data());
        out.resize(out.size() * 2);
        next = out.data() + used;
        avail = out.size() - used;
        continue;
      }
      ok = status == JXL_ENC_SUCCESS;
      // Trims the doubled buffer to the bytes actually written.
      out.resize(static_cast<size_t>(next - out.data()));
      break;
    }
  }
  JxlEncoderDestroy(enc);
  if (!ok) {
    // Any failure discards partly written output.
    out.clear();
    error = "jxl encoding failed";
  }
  return out;
}

bool ReadPng(const std::vector<uint8_t>& bytes, RgbaImage& image, std::string& error) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) {
    error = "spng_ctx_new";
    return false;
  }
  struct spng_ihdr ihdr {};
  size_t size = 0;
  // Sizes outside 1..65535 are refused before any allocation, and the RGBA8 decoded size must
  // match width * height * 4, the size of the RgbaImage made below.
  bool ok = spng_set_png_buffer(ctx, bytes.data(), bytes.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
            ihdr.width >= 1 && ihdr.width <= 65535 && ihdr.height >= 1 && ihdr.height <= 65535 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    image = RgbaImage(int32_t(ihdr.width), int32_t(ihdr.height));
    ok = size == image.rgba.size() && spng_decode_image(ctx, image.rgba.data(), size, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(ctx);
  if (!ok) error = "not a readable PNG";
  return ok;
}
