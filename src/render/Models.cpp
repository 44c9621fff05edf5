// How a model of the library is posed for a frame: its groups moved with the hints and the
// clock, and added to a draw list. The models themselves are built in ModelRecipes.cpp.
#include "render/Models.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/ModelPalette.h"

namespace {

// Takes 16 bits from the middle of the product and scales them to 0 to 1. The same index gives the
// same value in every frame, so scattered pieces keep their places instead of jittering.
float hash01(int i) {
  const unsigned h = static_cast<unsigned>(i) * 2654435761u;
  return static_cast<float>((h >> 8) & 0xFFFF) / 65535.0f;
}

// The rotation turned about y only: what stands upright keeps its heading.
Quat yawOf(const Quat& q) {
  // A rotation that looks straight up or down leaves almost nothing once y is dropped. There is no
  // heading to take from it then, so the identity stands in.
  Vec3 f = q * Vec3::forward();
  f.y = 0;
  return f.sqrMagnitude() > 1e-8f ? Quat::lookRotation(f) : Quat::identity();
}

// Measured from +z towards +x, in degrees: {0, 0, 1} gives 0 and {1, 0, 0} gives 90.
float yawTo(Vec3 localDir) { return std::atan2(localDir.x, localDir.z) * kRad2Deg; }

Color paintOf(const Model& m, Paint paint, bool enemy) { return partColor(m, paint, enemy); }

struct Frame {
  Vec3 origin;
  Quat rotation;
  float unit;
};

// Position and size come in model units. The mesh takes its own turn first and the frame's after
// it, so a piece follows its model around.
template <class Mesh>
void place(DrawList& out, const Frame& f, Mesh mesh, Vec3 pos, const Quat& turn, Vec3 size, Color color) {
  out.add(mesh, f.origin + f.rotation * (pos * f.unit), f.rotation * turn, size * f.unit, color);
}

// Rubble and dust of a collapse at progress c: chunks thrown out that come to rest on the ground.
void emitRubble(const Model& m, const Frame& f, float c, bool enemy, DrawList& out) {
  const Color stone = paintOf(m, Paint::Body, enemy);
  for (int i = 0; i < 9; ++i) {
    // Chunks start 40 degrees apart and stray by at most 25, so they ring the building without
    // swapping places.
    const float a = (static_cast<float>(i) * 40 + hash01(i) * 25) * kDeg2Rad;
    const float reach = 0.35f + 0.35f * hash01(i + 11);
    // Flight ends at c = 0.625; for the rest of the collapse the chunks lie still.
    const float flight = std::min(1.0f, c * 1.6f);
    // 4 * flight * (1 - flight) is a parabola: 0 at the throw, 1 at half flight, 0 again on
    // landing, when only s / 2 is left as the centre's height.
    const float lift = std::max(0.0f, (0.3f + 1.2f * hash01(i + 5)) * 4 * flight * (1 - flight));
    const float s = 0.12f + 0.1f * hash01(i + 3);
    const Vec3 pos{std::sin(a) * reach * flight, s / 2 + lift, std::cos(a) * reach * flight};
    const Quat tumble = Quat::angleAxis(flight * 300 * (0.5f + hash01(i + 7)), {std::cos(a), 0.3f, std::sin(a)});
    place(out, f, Prim::Cube, pos, tumble, {s, s * 0.8f, s}, i % 3 == 0 ? kStone : stone);
  }
  // The dust swells to its largest at c = 0.5 and is gone at 1, while the chunks above go on being
  // drawn.
  if (c < 1) {
    const float swell = std::sin(c * kPi);
    for (int i = 0; i < 3; ++i) {
      const float a = static_cast<float>(i) * 120 * kDeg2Rad;
      const float s = (0.5f + 0.5f * static_cast<float>(i % 2)) * swell * 1.1f;
      place(out, f, Prim::Sphere, {0.25f * std::sin(a), 0.25f + 0.3f * c, 0.25f * std::cos(a)}, Quat::identity(),
            {s, s * 0.8f, s}, kDust);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- draw list

size_t meshCount() {
  // The count is one past the highest index in use. A group with both meshes at -1 adds nothing:
  // the cast gives the largest size_t and the + 1 wraps it to 0.
  size_t n = kPrimCount;
  for (const Model& m : allModels()) {
    for (const Model::Group& g : m.groups) n = std::max(n, static_cast<size_t>(std::max(g.mesh, g.meshEnemy)) + 1);
    // A posed unit owns kPoses meshes in a row, starting at poseMesh.
    if (m.poseMesh >= 0) n = std::max(n, static_cast<size_t>(m.poseMesh + kPoses));
  }
  return n;
}

// The legs swing against each other, and each arm against the leg of its own side at 0.6 of the
// angle. At stride 38, LegL turns 38, LegR -38, ArmL -22.8 and ArmR 22.8 degrees.
Quat limbSwing(Motion motion, float stride) {
  switch (motion) {
    case Motion::LegL: return Quat::angleAxis(stride, Vec3::right());
    case Motion::LegR: return Quat::angleAxis(-stride, Vec3::right());
    case Motion::ArmL: return Quat::angleAxis(-stride * 0.6f, Vec3::right());
    case Motion::ArmR: return Quat::angleAxis(stride * 0.6f, Vec3::right());
    default: return Quat::identity();
  }
}

// Spreads the poses evenly from -38 to 38 degrees: pose 0 gives -38, pose 3 gives 0, pose 6 gives
// 38. emitModel does the reverse to choose a pose, so the two must change together.
float poseStride(int pose) {
  return -kStrideDegrees + 2 * kStrideDegrees * static_cast<float>(pose) / static_cast<float>(kPoses - 1);
}

// The batches are sized here once and add() indexes them unchecked, so the models' mesh indices
// must be settled before a list is made.
DrawList::DrawList() : batches_(meshCount()) {}

// Empties each batch but keeps the batches themselves; the vectors hold on to their capacity, so
// the next frame can refill them without allocating afresh.
void DrawList::clear() {
  for (auto& b : batches_) b.clear();
}

// Expects a unit quaternion, as the matrix formula does not normalise. Scaling the columns
// stretches the mesh along its own axes, before it is turned.
void DrawList::add(size_t mesh, Vec3 p, const Quat& q, Vec3 s, Color color, float glow) {
  // The rotation's matrix, each column scaled.
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z, xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z,
              wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Instance in;
  in.row[0][0] = (1 - 2 * (yy + zz)) * s.x;
  in.row[0][1] = 2 * (xy - wz) * s.y;
  in.row[0][2] = 2 * (xz + wy) * s.z;
  in.row[0][3] = p.x;
  in.row[1][0] = 2 * (xy + wz) * s.x;
  in.row[1][1] = (1 - 2 * (xx + zz)) * s.y;
  in.row[1][2] = 2 * (yz - wx) * s.z;
  in.row[1][3] = p.y;
  in.row[2][0] = 2 * (xz - wy) * s.x;
  in.row[2][1] = 2 * (yz + wx) * s.y;
  in.row[2][2] = (1 - 2 * (xx + yy)) * s.z;
  in.row[2][3] = p.z;
  in.color[0] = color.r;
  in.color[1] = color.g;
  in.color[2] = color.b;
  // The fourth slot carries the glow, so color.a is not passed on.
  in.color[3] = glow;
  batches_[mesh].push_back(in);
}

size_t DrawList::instanceCount() const {
  size_t n = 0;
  for (const auto& b : batches_) n += b.size();
  return n;
}

size_t DrawList::batchCount() const {
  size_t n = 0;
  for (const auto& b : batches_) n += b.empty() ? 0 : 1;
  return n;
}

// ---------------------------------------------------------------- posing

namespace {
// Gives -1 when no collapse is set, else 0 to 1, staying at 1 afterwards. With collapseAt 10 and a
// duration of 2, time 11 gives 0.5. A duration of zero or less counts as 1, which avoids dividing
// by it.
float collapseProgress(const ModelHints& h, double time) {
  if (h.collapseAt < 0) return -1;
  const float d = h.collapseDuration > 0 ? h.collapseDuration : 1;
  return std::clamp(static_cast<float>((time - h.collapseAt) / d), 0.0f, 1.0f);
}

// A heading in the hints takes precedence over the object's rotation. The length is tested again
// after flattening, because a vertical heading leaves a walker no direction; its own rotation is
// then kept.
Quat bodyRotation(const Model& m, const Pose& p, const ModelHints& h) {
  Quat rot = p.rotation;
  if (h.heading.sqrMagnitude() > 1e-8f) {
    Vec3 dir = h.heading;
    if (m.yawOnly) dir.y = 0;
    if (dir.sqrMagnitude() > 1e-8f) rot = Quat::lookRotation(dir);
  }
  return m.building || m.yawOnly ? yawOf(rot) : rot;
}

// What the groups' motions read in a frame.
struct MotionClock {
  // A reference, so a clock must not outlive the emitModel call whose hints it reads.
  const ModelHints& hints;
  float t;         // the game clock
  float aimYaw;    // degrees about the model's y axis to the aim
  float stride;    // a walker's stride, degrees
  int shownGoods;  // crates shown of a store's eight
  float effect;    // how far the effect has played, 0 to 1
};

// Each group moves as a whole: turned by spin and swollen by k about its centre, then moved by offset.
struct Movement {
  Quat spin = Quat::identity();
  Vec3 offset{};
  float k = 1;
};

// How a motion moves its group this frame; false: the group is not drawn.
using MoveRule = bool (*)(const Model::Group&, const MotionClock&, Movement&);

bool still(const Model::Group&, const MotionClock&, Movement&) { return true; }

// The angle comes straight from the clock, with no state kept between frames. When work stops, the
// wheel returns to its built position.
bool windingWheel(const Model::Group&, const MotionClock& c, Movement& mv) {
  if (c.hints.working) mv.spin = Quat::angleAxis(c.t * 160, Vec3::right());
  return true;
}

bool drill(const Model::Group&, const MotionClock& c, Movement& mv) {
  if (c.hints.working) {
    mv.spin = Quat::angleAxis(c.t * 360, Vec3::up());
    mv.offset.y = 0.05f * std::sin(c.t * 5);
  }
  return true;
}

bool cart(const Model::Group&, const MotionClock& c, Movement& mv) {
  // Runs between -0.3 and 0.1 model units from where the cart was built.
  if (c.hints.working) mv.offset.x = 0.2f * std::sin(c.t * 1.7f) - 0.1f;
  return true;
}

bool drillPost(const Model::Group&, const MotionClock& c, Movement& mv) {
  if (c.hints.working) mv.spin = Quat::angleAxis(c.t * 120, Vec3::up());
  return true;
}

bool aim(const Model::Group&, const MotionClock& c, Movement& mv) {
  mv.spin = Quat::angleAxis(c.aimYaw, Vec3::up());
  return true;
}

bool limb(const Model::Group& g, const MotionClock& c, Movement& mv) {
  mv.spin = limbSwing(g.motion, c.stride);
  return true;
}

bool flag(const Model::Group& g, const MotionClock& c, Movement& mv) {
  // The group's x shifts the phase, so flags at different places do not flutter in step.
  mv.spin = Quat::angleAxis(14 * std::sin(c.t * 3 + g.centre.x * 7), Vec3::up());
  return true;
}

bool bubble(const Model::Group& g, const MotionClock& c, Movement& mv) {
  // The phase climbs from 0 to 1 in 1.25 units of the clock, then starts over. Half a cycle per
  // index makes odd and even bubbles alternate.
  const float phase = std::fmod(c.t * 0.8f + 0.5f * static_cast<float>(g.index), 1.0f);
  mv.offset.y = 0.3f * phase;
  mv.k = 1 - phase * 0.5f;
  return true;
}

bool crate(const Model::Group& g, const MotionClock& c, Movement&) { return g.index < c.shownGoods; }

bool spark(const Model::Group& g, const MotionClock& c, Movement& mv) {
  const float e = c.effect;
  // Steps of 137.5 degrees, the golden angle, spread any number of sparks around the circle
  // without lining them up.
  const float a = static_cast<float>(g.index) * 137.5f * kDeg2Rad;
  const Vec3 dir = Vec3{std::sin(a), 0.3f + 0.6f * hash01(g.index), std::cos(a)}.normalized();
  // Flies from 0.3 out to 1.4 units along dir, while the squared term pulls it down like gravity.
  // It shrinks to nothing at e = 1.
  mv.offset = dir * (0.3f + 1.1f * e) - Vec3{0, 0.6f * e * e, 0};
  mv.k = 1 - e;
  return true;
}

bool flash(const Model::Group& g, const MotionClock& c, Movement& mv) {
  const float e = c.effect;
  if (g.index < 0) {  // a rocket's flame flickers
    mv.k = 0.85f + 0.2f * std::sin(c.t * 40);
    return true;
  }
  // Index 0 swells quickly and fades, standing at 0.5 when e = 0.5; higher indices peak at 1.3 at
  // that moment and rise further the higher their index.
  mv.k = g.index == 0 ? std::sin(std::min(1.0f, e * 2) * kPi * 0.5f) * (1 - e) : std::sin(e * kPi) * 1.3f;
  mv.offset.y = static_cast<float>(g.index) * 0.4f * e;
  return true;
}

// In the order of Motion.
constexpr MoveRule kMoveRules[] = {
    still,         // None
    windingWheel,  // Spin
    drill,         // Drill
    cart,          // Cart
    drillPost,     // Dummy
    aim,           // Aim
    limb,          // LegL
    limb,          // LegR
    limb,          // ArmL
    limb,          // ArmR
    flag,          // Flag
    bubble,        // Bubble
    crate,         // Crate
    spark,         // Spark
    flash,         // Flash
};
// Checks the number of rules, not their order, and relies on Flash staying the last motion.
static_assert(std::size(kMoveRules) == static_cast<size_t>(Motion::Flash) + 1, "a rule for every motion");
}  // namespace

// A collapse widens the sphere by 1.6, since rubble is thrown out beyond the standing model.
Bounds modelBounds(const Model& m, const Pose& p) {
  const ModelHints none;
  const ModelHints& h = p.hints ? *p.hints : none;
  const float spread = h.collapseAt >= 0 ? 1.6f : 1.0f;
  return {p.origin + Vec3{0, m.centreHeight * p.unit, 0}, m.radius * p.unit * spread};
}

// Works out the body's frame, then takes one of two ways: a unit baked in poses becomes a single
// instance, while other models go group by group through kMoveRules. Rubble comes before either,
// level studs last.
void emitModel(const Model& m, const Pose& p, DrawList& out) {
  static const ModelHints kNone;
  const ModelHints& h = p.hints ? *p.hints : kNone;
  if (m.effect && (p.effect < 0 || p.effect > 1)) return;
  const float collapse = m.building ? collapseProgress(h, p.time) : -1;
  const float t = static_cast<float>(p.time);

  Frame f{p.origin, bodyRotation(m, p, h), p.unit};
  // Copied before the collapse changes f, so the rubble stays at ground level while the building
  // sinks.
  Frame ground = f;
  // The square makes the fall start slowly and speed up. At 1 the building is down by twice its
  // centre height plus 0.2 units.
  if (collapse >= 0) {
    // Sinks into the ground, leaning over, as its rubble flies out.
    f.origin.y -= collapse * collapse * (m.centreHeight * 2 + 0.2f) * p.unit;
    f.rotation = f.rotation * Quat::angleAxis(collapse * 18, {1, 0, 0.4f});
    emitRubble(m, ground, collapse, p.enemy, out);
  }

  float aimYaw = 0;
  // The inverse brings the aim into the model's own frame, as the body's turn is applied again
  // when the group is placed. A body already facing its aim gets 0.
  if (h.aim.sqrMagnitude() > 1e-8f) aimYaw = yawTo(f.rotation.inverse() * h.aim);
  const float glow = h.highlight ? 0.22f + 0.16f * std::sin(t * 6) : 0;
  const Color tint = paintOf(m, Paint::Body, p.enemy);
  // Pace both widens and quickens the walk. The swing is full from pace 2.5 on, half of it (19
  // degrees) at 1.25, and none at 0.
  const float stride = std::min(1.0f, h.pace / 2.5f) * kStrideDegrees * std::sin(t * (4 + h.pace * 1.6f));
  if (m.poseMesh >= 0) {
    // The reverse of poseStride: -38 gives 0, 0 gives 3, and a stride of 13 gives about 4.03, so
    // pose 4.
    const float at = (stride + kStrideDegrees) / (2 * kStrideDegrees) * static_cast<float>(kPoses - 1);
    const int pose = std::clamp(static_cast<int>(std::lround(at)), 0, kPoses - 1);
    out.add(static_cast<size_t>(m.poseMesh + pose), f.origin, f.rotation, Vec3{1, 1, 1} * f.unit, tint, glow);
    return;
  }
  // Rounds up, so a store filled to 0.1 already shows one crate. The small subtraction keeps a
  // float error from adding another: 0.5 gives 3.999 and shows four.
  const int shownGoods = static_cast<int>(std::ceil(std::clamp(h.fill, 0.0f, 1.0f) * 8 - 1e-3f));
  const float e = std::clamp(p.effect, 0.0f, 1.0f);

  const MotionClock clock{h, t, aimYaw, stride, shownGoods, e};
  for (const Model::Group& g : m.groups) {
    // Fresh for each group, since a rule writes only the fields it changes.
    Movement move;
    if (!kMoveRules[static_cast<size_t>(g.motion)](g, clock, move)) continue;
    const Quat& spin = move.spin;
    const Vec3& offset = move.offset;
    const float k = move.k;
    // Nothing visible is left at this size, as with a spark at the end of its effect.
    if (k <= 1e-3f) continue;
    const int mesh = p.enemy && g.meshEnemy >= 0 ? g.meshEnemy : g.mesh;
    // Turning and scaling act about the model's origin, which would carry the group's centre away;
    // this puts it back. With centre y = 2, k = 0.5 and no spin, local y is 1, and the centre
    // lands at 2 * 0.5 + 1 = 2.
    const Vec3 local = g.centre + offset - spin * (g.centre * k);
    out.add(static_cast<size_t>(mesh), f.origin + f.rotation * (local * f.unit), f.rotation * spin,
            Vec3{k, k, k} * f.unit, tint, glow);
  }

  // One gold stud on the plinth's front per level above the first, in rows of five.
  if (m.building && h.level > 1) {
    // Level 4 shows three studs; from level 16 on, the three rows are full.
    const int studs = std::min(h.level - 1, 15);
    for (int i = 0; i < studs; ++i) {
      // Stud 7 falls in column 2 of row 1: x = 0, y = 0.18. Being placed in f, the studs sink and
      // lean with a collapsing building.
      const float x = -0.3f + 0.15f * static_cast<float>(i % 5);
      const float y = 0.11f + 0.07f * static_cast<float>(i / 5);
      place(out, f, Prim::Cube, {x, y, -0.5f}, Quat::identity(), {0.09f, 0.06f, 0.05f}, kGold);
    }
  }
}
