/*
 * Builds the float 4 x 4 matrices that the E-mote drawing hands to the GPU device: a product, a
 * turn about z, a left-handed look-at view, the players' projection and a point transform. All use
 * row-vector order, so m.m[3] holds the translation and Multiply applies its left factor first.
 */
#include "graphics/emote_matrices.h"

#include <cmath>

namespace emote {
namespace {

Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(Vec3 v) {
  const float n = std::sqrt(Dot(v, v));
  // A zero-length vector is returned unchanged rather than divided by zero, as when up is parallel
  // to the view direction.
  if (n == 0) return v;
  return {v.x / n, v.y / n, v.z / n};
}

}  // namespace

plat::GpuMatrix Multiply(const plat::GpuMatrix& a, const plat::GpuMatrix& b) {
  plat::GpuMatrix out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[r][k] * b.m[k][c];
      out.m[r][c] = s;
    }
  return out;
}

plat::GpuMatrix RotationZ(float radians) {
  plat::GpuMatrix m = plat::IdentityMatrix();
  const float c = std::cos(radians), s = std::sin(radians);
  m.m[0][0] = c;
  m.m[0][1] = s;
  m.m[1][0] = -s;
  m.m[1][1] = c;
  return m;
}

plat::GpuMatrix LookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
  const Vec3 z = Normalize(Sub(at, eye));
  const Vec3 x = Normalize(Cross(up, z));
  // z and x are already unit length and perpendicular, so y needs no normalizing.
  const Vec3 y = Cross(z, x);
  plat::GpuMatrix m;
  m.m[0][0] = x.x;
  m.m[1][0] = x.y;
  m.m[2][0] = x.z;
  m.m[0][1] = y.x;
  m.m[1][1] = y.y;
  m.m[2][1] = y.z;
  m.m[0][2] = z.x;
  m.m[1][2] = z.y;
  m.m[2][2] = z.z;
  // The translation row uses -Dot(axis, eye), which moves the eye to the view's origin.
  m.m[3][0] = -Dot(x, eye);
  m.m[3][1] = -Dot(y, eye);
  m.m[3][2] = -Dot(z, eye);
  m.m[3][3] = 1;
  return m;
}

plat::GpuMatrix EmoteProjection(float width, float height) {
  plat::GpuMatrix m;
  // Width 200 and height 100 give 0.5 for x. m[2][3] = 1 copies the view depth into w.
  // SetEmoteTransforms turns a height of 0 into 1 x 1 before calling this.
  m.m[0][0] = 1.0f / (width / height);
  m.m[1][1] = 1;
  m.m[2][2] = 1;
  m.m[2][3] = 1;
  return m;
}

void Transform(const plat::GpuMatrix& m, float x, float y, float z, float out[4]) {
  const float v[4] = {x, y, z, 1};
  for (int c = 0; c < 4; ++c) {
    float s = 0;
    for (int k = 0; k < 4; ++k) s += v[k] * m.m[k][c];
    out[c] = s;
  }
}

}  // namespace emote
