// The reference of the JPEG benchmarks: libjpeg-turbo's own memory source and its B, G, R, A output, rows read as
// many at a time as the library likes, as in the engine's decoder.
#pragma once

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace bench {

struct BareJpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};
inline void BareJpegExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<BareJpegError*>(cinfo->err)->jump, 1); }

// The decoded picture (malloc'ed, the caller frees it), or null.
inline uint8_t* BareJpegDecode(const std::vector<uint8_t>& file) {
  jpeg_decompress_struct cinfo;
  BareJpegError err;
  uint8_t* volatile out = nullptr;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = BareJpegExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(out);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  const size_t pitch = size_t(cinfo.output_width) * 4;
  out = static_cast<uint8_t*>(std::malloc(pitch * cinfo.output_height));
  JSAMPROW rows[16];
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = out + (cinfo.output_scanline + i) * pitch;
    jpeg_read_scanlines(&cinfo, rows, n);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace bench
