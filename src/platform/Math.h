#pragma once
// Vectors and rotations in the engine's convention: left-handed, y up, z forward,
// x right, angles in degrees, Euler angles applied z, then x, then y.
#include <algorithm>
#include <cmath>

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vec2 {
  float x = 0, y = 0;
  constexpr Vec2() = default;
  constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  constexpr bool operator==(const Vec2&) const = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  constexpr Vec3() = default;
  constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vec3 operator-() const { return {-x, -y, -z}; }
  constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vec3& operator+=(Vec3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vec3& operator-=(Vec3 o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vec3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  constexpr bool operator==(const Vec3&) const = default;

  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  Vec3 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? *this / m : Vec3{};
  }
  static constexpr Vec3 zero() { return {0, 0, 0}; }
  static constexpr Vec3 one() { return {1, 1, 1}; }
  static constexpr Vec3 up() { return {0, 1, 0}; }
  static constexpr Vec3 forward() { return {0, 0, 1}; }
  static constexpr Vec3 right() { return {1, 0, 0}; }
};
inline constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float distance(Vec3 a, Vec3 b) { return (a - b).magnitude(); }
inline Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 lerp(Vec3 a, Vec3 b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return a + (b - a) * t;
}
// Moves current towards target by at most maxDelta, never overshooting.
inline Vec3 moveTowards(Vec3 current, Vec3 target, float maxDelta) {
  Vec3 d = target - current;
  float m = d.magnitude();
  if (m <= maxDelta || m < 1e-9f) return target;
  return current + d / m * maxDelta;
}
inline float moveTowards(float current, float target, float maxDelta) {
  if (std::fabs(target - current) <= maxDelta) return target;
  return current + (target > current ? maxDelta : -maxDelta);
}
// Unsigned angle in degrees between two directions.
inline float angleBetween(Vec3 a, Vec3 b) {
  float d = std::sqrt(a.sqrMagnitude() * b.sqrMagnitude());
  if (d < 1e-15f) return 0;
  return std::acos(std::clamp(dot(a, b) / d, -1.0f, 1.0f)) * kRad2Deg;
}

struct Quat {
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quat() = default;
  constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr Quat identity() { return {}; }
  constexpr bool operator==(const Quat&) const = default;

  Quat operator*(const Quat& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  Vec3 operator*(Vec3 v) const {
    Vec3 u{x, y, z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * w + cross(u, t);
  }
  Quat inverse() const { return {-x, -y, -z, w}; }
  Quat normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    return m > 1e-9f ? Quat{x / m, y / m, z / m, w / m} : Quat{};
  }
  static Quat angleAxis(float degrees, Vec3 axis) {
    Vec3 a = axis.normalized();
    float h = degrees * kDeg2Rad * 0.5f, s = std::sin(h);
    return {a.x * s, a.y * s, a.z * s, std::cos(h)};
  }
  // Rotation about z, then x, then y.
  static Quat euler(float ex, float ey, float ez) {
    return angleAxis(ey, Vec3::up()) * angleAxis(ex, Vec3::right()) * angleAxis(ez, Vec3::forward());
  }
  static Quat euler(Vec3 e) { return euler(e.x, e.y, e.z); }
  // Euler angles in [0, 360), the inverse of euler().
  Vec3 eulerAngles() const;
  // Rotation whose forward is `forward` and whose up is as close to `up` as it can be.
  static Quat lookRotation(Vec3 forward, Vec3 up = Vec3::up());
  static float angle(const Quat& a, const Quat& b) {
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return d >= 1.0f ? 0.0f : 2.0f * std::acos(std::min(d, 1.0f)) * kRad2Deg;
  }
  static Quat slerp(const Quat& a, const Quat& b, float t);
  // Turns from towards to by at most maxDegrees.
  static Quat rotateTowards(const Quat& from, const Quat& to, float maxDegrees) {
    float a = angle(from, to);
    if (a <= maxDegrees || a < 1e-4f) return to;
    return slerp(from, to, maxDegrees / a);
  }
  // rotateTowards(from, lookRotation(direction), maxDegrees) for a rotation about the
  // vertical alone (x = z = 0) and a direction with a horizontal part: the same turn to
  // within rounding, without the matrix and the slerp, and with trigonometry only for a
  // turn the limit cuts short. The result is about the vertical, with w >= 0.
  static Quat turnAboutVertical(const Quat& from, Vec3 direction, float maxDegrees) {
    const float len = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(len > 0)) return from;
    const float tx = direction.x / len, tz = direction.z / len;
    // Facings as (x, z): the forward axis turned by the yaw a is (sin a, cos a).
    const float n = from.y * from.y + from.w * from.w;
    const float fx = 2 * from.y * from.w / n, fz = (from.w * from.w - from.y * from.y) / n;
    const float cross = fz * tx - fx * tz, dot = fx * tx + fz * tz;
    const float limit = std::max(maxDegrees, 0.0f) * kDeg2Rad;
    // Whether the turn atan2(cross, dot) is within the limit, told without the arc
    // tangent where the answer is plain: |angle| <= |cross| / dot for a facing less than
    // a right angle away, |angle| >= |cross| / length always. The margins (a thousandth)
    // dwarf the rounding, so the answer is the arc tangent's; near the limit it decides.
    // A unit facing its target, nearly every frame of a fight, takes the first.
    const float slack = std::fabs(cross);
    bool within;
    if (dot > 0 && slack <= dot * limit * 0.999f) {
      within = true;
    } else if (slack >= std::sqrt(cross * cross + dot * dot) * limit * 1.001f && slack > 0) {
      within = false;
    } else {
      within = std::fabs(std::atan2(cross, dot)) <= limit;
    }
    if (within) return aboutVertical(tx, tz);
    // The arc tangent has the sign of its first argument, zeros included.
    const float step = std::copysign(limit, cross), c = std::cos(step), s = std::sin(step);
    return aboutVertical(fx * c + fz * s, fz * c - fx * s);
  }
  // Turns from towards facing along direction (a direction with a horizontal part) by at
  // most maxDegrees: about the vertical alone when from is (the cheap turn), else as
  // rotateTowards(from, lookRotation(direction), maxDegrees).
  static Quat turnToFace(const Quat& from, Vec3 direction, float maxDegrees) {
    if (from.x == 0 && from.z == 0) return turnAboutVertical(from, direction, maxDegrees);
    return rotateTowards(from, lookRotation(direction), maxDegrees);
  }
  // The rotation about the vertical that turns the forward axis to the unit facing (x, z).
  static Quat aboutVertical(float x, float z) {
    if (z >= 0) {
      const float w = std::sqrt((1 + z) * 0.5f);
      return {0, x / (2 * w), 0, w};
    }
    const float y = std::copysign(std::sqrt((1 - z) * 0.5f), x);
    return {0, y, 0, x / (2 * y)};
  }
};

inline Quat Quat::slerp(const Quat& a, const Quat& bIn, float t) {
  Quat b = bIn;
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (c < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    c = -c;
  }
  float k0, k1;
  if (c > 0.9995f) {
    k0 = 1 - t;
    k1 = t;
  } else {
    float th = std::acos(c), s = std::sin(th);
    k0 = std::sin((1 - t) * th) / s;
    k1 = std::sin(t * th) / s;
  }
  return Quat{a.x * k0 + b.x * k1, a.y * k0 + b.y * k1, a.z * k0 + b.z * k1, a.w * k0 + b.w * k1}.normalized();
}

inline Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
  Vec3 f = forward.normalized();
  if (f.sqrMagnitude() < 1e-12f) return identity();
  Vec3 r = cross(up, f);
  if (r.sqrMagnitude() < 1e-12f)
    r = cross(Vec3::forward(), f).sqrMagnitude() > 1e-12f ? cross(Vec3{0, 0, 1}, f) : Vec3::right();
  r = r.normalized();
  Vec3 u = cross(f, r);
  // Columns r, u, f form the rotation matrix.
  float m00 = r.x, m01 = u.x, m02 = f.x, m10 = r.y, m11 = u.y, m12 = f.y, m20 = r.z, m21 = u.z, m22 = f.z;
  float tr = m00 + m11 + m22;
  Quat q;
  if (tr > 0) {
    float s = std::sqrt(tr + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

inline Vec3 Quat::eulerAngles() const {
  // From the matrix of q = Ry * Rx * Rz.
  Vec3 f = (*this) * Vec3::forward();
  Vec3 u = (*this) * Vec3::up();
  Vec3 r = (*this) * Vec3::right();
  float sx = std::clamp(-f.y, -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  if (std::fabs(sx) < 0.9999f) {
    ey = std::atan2(f.x, f.z);
    ez = std::atan2(r.y, u.y);
  } else {
    ey = std::atan2(-r.z, r.x);
    ez = 0;
  }
  auto wrap = [](float d) {
    d = std::fmod(d * kRad2Deg, 360.0f);
    if (d < 0) d += 360.0f;
    if (d >= 360.0f) d -= 360.0f;
    return d;
  };
  return {wrap(ex), wrap(ey), wrap(ez)};
}

struct Ray {
  Vec3 origin;
  Vec3 direction;  // unit length
  Vec3 getPoint(float d) const { return origin + direction * d; }
};
