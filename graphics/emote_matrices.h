// The small matrix helpers of the E-mote drawing, in the row-vector convention of a D3D-style device (a point is a
// row vector multiplied on the left; row 3 holds the translation), in float as such a device computes them.
#pragma once

#include "platform/gpu_device.h"

namespace emote {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

// a * b: a applied first.
plat::GpuMatrix Multiply(const plat::GpuMatrix& a, const plat::GpuMatrix& b);
// A turn about z by `radians` (counter-clockwise when x points right and y up).
plat::GpuMatrix RotationZ(float radians);
// The left-handed view from `eye` toward `at` with `up`.
plat::GpuMatrix LookAtLH(Vec3 eye, Vec3 at, Vec3 up);
// The players' projection: x scaled by height / width, w = view depth (a 90-degree vertical field), depth kept.
plat::GpuMatrix EmoteProjection(float width, float height);
// The row vector (x, y, z, 1) times m.
void Transform(const plat::GpuMatrix& m, float x, float y, float z, float out[4]);

}  // namespace emote
