#pragma once
// 4x4 and 3x3 matrices, column-major as OpenGL reads them, built from the engine's
// vectors and rotations. The engine's space is left-handed (z forward); OpenGL's eye
// space looks down -z, so the view matrix ends with a flip of z.
#include <cmath>

#include "platform/Math.h"

struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }

  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
      for (int row = 0; row < 4; ++row) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
        r.at(row, c) = s;
      }
    return r;
  }
  Vec3 transformPoint(Vec3 p) const {
    float w = at(3, 0) * p.x + at(3, 1) * p.y + at(3, 2) * p.z + at(3, 3);
    Vec3 r{at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
           at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
           at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    return std::fabs(w) > 1e-12f ? r / w : r;
  }

  static Mat4 translation(Vec3 t) {
    Mat4 r;
    r.at(0, 3) = t.x;
    r.at(1, 3) = t.y;
    r.at(2, 3) = t.z;
    return r;
  }
  static Mat4 scaling(Vec3 s) {
    Mat4 r;
    r.at(0, 0) = s.x;
    r.at(1, 1) = s.y;
    r.at(2, 2) = s.z;
    return r;
  }
  static Mat4 rotation(const Quat& q) {
    Mat4 r;
    const Vec3 cols[3] = {q * Vec3::right(), q * Vec3::up(), q * Vec3::forward()};
    for (int c = 0; c < 3; ++c) {
      r.at(0, c) = cols[c].x;
      r.at(1, c) = cols[c].y;
      r.at(2, c) = cols[c].z;
    }
    return r;
  }
  // Position, rotation, scale: how the engine places an object.
  static Mat4 trs(Vec3 t, const Quat& q, Vec3 s) { return translation(t) * rotation(q) * scaling(s); }

  // A camera at `position` turned by `rotation` (engine space) to OpenGL eye space.
  static Mat4 view(Vec3 position, const Quat& rotation) {
    return scaling({1, 1, -1}) * Mat4::rotation(rotation.inverse()) * translation(-position);
  }
  // OpenGL's perspective projection; fovY in degrees.
  static Mat4 perspective(float fovY, float aspect, float nearPlane, float farPlane) {
    Mat4 r;
    const float f = 1.0f / std::tan(fovY * 0.5f * kDeg2Rad);
    r.at(0, 0) = f / aspect;
    r.at(1, 1) = f;
    r.at(2, 2) = (farPlane + nearPlane) / (nearPlane - farPlane);
    r.at(2, 3) = 2 * farPlane * nearPlane / (nearPlane - farPlane);
    r.at(3, 2) = -1;
    r.at(3, 3) = 0;
    return r;
  }
};

// The matrix that turns a mesh's normals into world space for a placement R * S: R * S⁻¹.
struct Mat3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  static Mat3 normalMatrix(const Quat& q, Vec3 s) {
    Mat3 r;
    auto inv = [](float v) { return std::fabs(v) > 1e-9f ? 1.0f / v : 0.0f; };
    const Vec3 cols[3] = {q * Vec3::right() * inv(s.x), q * Vec3::up() * inv(s.y), q * Vec3::forward() * inv(s.z)};
    for (int c = 0; c < 3; ++c) {
      r.m[c * 3 + 0] = cols[c].x;
      r.m[c * 3 + 1] = cols[c].y;
      r.m[c * 3 + 2] = cols[c].z;
    }
    return r;
  }
};
