// JPEG (type 3) through libjpeg's 6b interface. YCbCr, RGB and grey pictures are decoded by the library straight
// into the block as B, G, R, A rows; CMYK and YCCK pictures (and any other component layout) go through one row
// buffer and are converted here, so that every row holds exactly `width` pixels.
//
// libjpeg reports a fatal error by calling error_exit, which jumps back to the recovery point with longjmp. The
// jump must never leave a C++ object's destructor unrun, so everything between the recovery point and the
// library calls lives in RunDecompressor, a plain C-style function: no object in it (or in the library frames the
// jump crosses) has a destructor, and its state that outlives a jump is kept in the JpegJob it was handed.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs <cstdio> first.
#include <jerror.h>
#include <jpeglib.h>

#include "graphics/codecs/decoded_pixels.h"
#include "graphics/codecs/image_decoders.h"
#include "graphics/pixel_block.h"

namespace {

// The library's work memory is bounded: a progressive picture of 8192 x 8192 needs about 400 MB of coefficients,
// and no valid file the engine can show needs more.
constexpr long kMaxLibraryMemory = 768L << 20;
constexpr JDIMENSION kRowsPerRead = 16;

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf recovery;
};

// The source manager: this decode's own data, nothing shared between decoders.
struct JpegSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t size;
};

struct JpegJob {
  const uint8_t* data;
  size_t size;
  DecodedImage* image;  // receives the block, or the reports of a refused size or a failed allocation
  bool allRowsRead;
  int components;  // the file's component count, once its header was read
  bool greyPlane;  // a one-component file decoded as one byte per pixel, rows packed at the block's start
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->recovery, 1); }
// Warnings (a premature end, extraneous bytes) are no business of the player.
void JpegSilent(j_common_ptr) {}

void JpegInitSource(j_decompress_ptr cinfo) {
  JpegSource* src = reinterpret_cast<JpegSource*>(cinfo->src);
  src->pub.next_input_byte = src->data;
  src->pub.bytes_in_buffer = src->size;
}

// The data ran out: hand the library an end-of-image marker, as a reader of a cut file does, so that it finishes
// the picture with what it has (the rows it cannot decode stay grey).
boolean JpegFillInput(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

// A skip never moves past the data: one beyond it empties the buffer, and the next read gets the end marker.
void JpegSkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<unsigned long>(count) >= src->bytes_in_buffer) {
    src->next_input_byte += src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
    return;
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

inline uint8_t Mul255(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// One row of the library's own output into B, G, R, A.
void ConvertRow(const JSAMPLE* in, uint8_t* out, JDIMENSION width, int components, bool cmyk, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += components, out += 4) {
    if (cmyk) {
      // Adobe's files store the inks inverted (255 = no ink); plain CMYK stores them as they are.
      unsigned c = in[0], m = in[1], y = in[2], k = in[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      out[0] = Mul255(y, k);
      out[1] = Mul255(m, k);
      out[2] = Mul255(c, k);
    } else if (components >= 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    } else {
      out[0] = out[1] = out[2] = in[0];
    }
    out[3] = 0xFF;
  }
}

// A side beyond 8192: the report goes with the job (made here, so that the decompressor's frame holds no object).
void RefuseSize(JpegJob* job) { job->image->reports.push_back(DecodeReport::ScriptError(kErrImageSize)); }

// 0 decoded (job->image holds the picture); -2 the library failed; -3 the picture is too large or no block could be
// allocated (job->image holds the reports). Plain C-style: see the note at the top of the file.
int RunDecompressor(JpegJob* job) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegSource src;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = JpegSilent;
  if (setjmp(err.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    // A failure while finishing after every row was read still leaves a whole picture.
    if (job->allRowsRead) return 0;
    job->image->pixels.reset();
    return -2;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
  src.pub.init_source = JpegInitSource;
  src.pub.fill_input_buffer = JpegFillInput;
  src.pub.skip_input_data = JpegSkipInput;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = JpegTermSource;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
  src.data = job->data;
  src.size = job->size;
  cinfo.src = &src.pub;

  jpeg_read_header(&cinfo, TRUE);
  job->components = cinfo.num_components;
  // Checked before the library sets up its buffers for the picture.
  if (cinfo.image_width > kMaxPictureSide || cinfo.image_height > kMaxPictureSide) {
    jpeg_destroy_decompress(&cinfo);
    RefuseSize(job);
    return -3;
  }
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  const bool direct = space == JCS_YCbCr || space == JCS_RGB || space == JCS_GRAYSCALE;
  const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
  const bool grey = job->greyPlane && cinfo.num_components == 1;
  if (job->greyPlane && !grey) {
    jpeg_destroy_decompress(&cinfo);
    return -2;
  }
  if (direct) cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRA;
  if (cmyk) cinfo.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&cinfo);
  const JDIMENSION width = cinfo.output_width, height = cinfo.output_height;
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    jpeg_destroy_decompress(&cinfo);
    RefuseSize(job);
    return -3;
  }
  if (!AllocDecodedImageUncleared(*job->image, static_cast<int32_t>(width), static_cast<int32_t>(height))) {
    jpeg_destroy_decompress(&cinfo);
    return -3;
  }
  uint8_t* const block = job->image->pixels.get();
  const size_t pitch = size_t{width} * (grey ? 1 : 4);
  if (direct) {
    // Several rows per call: with one row the library decodes merged-upsampled pairs into its own spare row and
    // copies it out.
    JSAMPROW rows[kRowsPerRead];
    while (cinfo.output_scanline < height) {
      const JDIMENSION first = cinfo.output_scanline;
      const JDIMENSION n = height - first < kRowsPerRead ? height - first : kRowsPerRead;
      for (JDIMENSION i = 0; i < n; ++i) rows[i] = block + (first + i) * pitch;
      if (jpeg_read_scanlines(&cinfo, rows, n) == 0) break;
    }
  } else {
    const int components = cinfo.output_components;
    JSAMPARRAY buffer =
        (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, width * components, 1);
    while (cinfo.output_scanline < height) {
      uint8_t* out = block + cinfo.output_scanline * pitch;
      if (jpeg_read_scanlines(&cinfo, buffer, 1) != 1) break;
      ConvertRow(buffer[0], out, width, components, cmyk, cinfo.saw_Adobe_marker != 0);
    }
  }
  if (cinfo.output_scanline != height) {
    // Only a suspending source stops early, and this one never suspends; a picture with missing rows is no
    // picture.
    jpeg_destroy_decompress(&cinfo);
    job->image->pixels.reset();
    return -2;
  }
  job->allRowsRead = true;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

}  // namespace

DecodedImage DecodeJpeg(std::span<const uint8_t> file) {
  int components = 0;
  return DecodeJpegCounted(file, components);
}

DecodedImage DecodeJpegGreyPlane(std::span<const uint8_t> file) {
  if (file.empty()) return DecodeFailure(-2);
  DecodedImage image;
  JpegJob job{file.data(), file.size(), &image, false, 0, true};
  image.result = RunDecompressor(&job);
  return image;
}

DecodedImage DecodeJpegCounted(std::span<const uint8_t> file, int& components) {
  components = 0;
  if (file.empty()) return DecodeFailure(-2);
  DecodedImage image;
  JpegJob job{file.data(), file.size(), &image, false, 0, false};
  image.result = RunDecompressor(&job);
  image.transparentApplied = image.result == 0;  // every pixel is opaque
  components = job.components;
  return image;
}
