// Rotation of a whole picture about its centre by nearest-neighbour sampling (the two kernels the CG processing
// command runs on the calling thread). Source and destination are width x height blocks of B, G, R, A pixels with
// rows width * 4 bytes apart; the destination has the source's size. The angle is in 1/100 degree; a negative one
// is taken modulo 36,000 into 0..35,999.
#pragma once

#include <cstdint>

// The fixed-point sine and cosine (16.16, cut toward zero) of an angle in 1/100 degree, as the kernels use them.
struct RotationTerms {
  int32_t sin16 = 0, cos16 = 0;
};
RotationTerms RotationTermsFor(int32_t angle);

// Kernel 11: inside each row's covered span every pixel takes its source pixel (u >> 16, v >> 16) when that lies
// in the picture and is left as it is otherwise; the rest of the row gets g_RotateFillByte in all four bytes. At
// angles other than multiples of 9,000 the span is one column right of kernel 12's and never holds the last column.
void RotatePixelsKernel11(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle);
// Kernel 12: each span pixel takes its source pixel (u / 65536, v / 65536, cut toward zero); positions outside the
// picture and pixels outside the span are left as they are.
void RotatePixelsKernel12(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle);
