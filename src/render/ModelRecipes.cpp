// The models' recipes: each model of the library built from its parts, its moving parts
// grouped and given their meshes once, when the library is first asked for.
#include <cmath>
#include <utility>
#include <vector>

#include "render/Looks.h"
#include "render/ModelPalette.h"
#include "render/Models.h"

namespace {

Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// ---------------------------------------------------------------- building the models

// A model under construction; parts are given in model units.
struct Builder {
  Model m;
  explicit Builder(Model base) : m(std::move(base)) {}
  Builder(std::string_view name, Color body, Color trim, Color roof) {
    m.name = name;
    m.body = body;
    m.trim = trim;
    m.roof = roof;
  }
  // The reference is to the newest part, so that a caller can set index or hide on it. Use it at
  // once: the next add may move the parts. pos is the part's centre, size is applied before the
  // turn, and euler is in degrees.
  Part& add(Prim prim, Paint paint, Vec3 pos, Vec3 size, Vec3 euler = {}) {
    m.parts.push_back(Part{prim, paint, pos, size, euler});
    return m.parts.back();
  }
  // The pivot becomes the centre of the part's group only for motions that turn about one, see
  // turnsAboutPivot. For the others an empty pivot will do.
  Part& moving(Prim prim, Paint paint, Vec3 pos, Vec3 size, Motion motion, Vec3 pivot, Vec3 euler = {}) {
    Part& p = add(prim, paint, pos, size, euler);
    p.motion = motion;
    p.pivot = pivot;
    return p;
  }
  // Centred at half its height, so it stands on 0 and its top is at 0.08, where most buildings
  // begin.
  void plinth(float width = 1.06f) { add(Prim::Cube, Paint::Stone, {0, 0.04f, 0}, {width, 0.08f, width}); }
  // A pole with a flag of the side's colour on top.
  void flag(Vec3 foot, float height) {
    add(Prim::Cylinder, Paint::Metal, foot + Vec3{0, height / 2, 0}, {0.035f, height, 0.035f});
    // The cloth's near edge is at 0.12 - 0.11 = 0.01, within the pole's radius of 0.0175, so the
    // two stay joined.
    moving(Prim::Cube, Paint::Side, foot + Vec3{0.12f, height - 0.08f, 0}, {0.22f, 0.13f, 0.02f}, Motion::Flag, foot);
  }
  // The last call on a builder, since it moves the model out. Setting building is what makes
  // partColor tint the model for the enemy and buildLibrary number a second mesh for each group.
  // Units and projectiles take m directly instead.
  Model done(float radius, float centreHeight) {
    m.building = true;
    m.radius = radius;
    m.centreHeight = centreHeight;
    return std::move(m);
  }
};

Model goldMine() {
  Builder b("Goldmine", {0.64f, 0.52f, 0.36f, 1}, kGold, kWood);
  b.plinth();
  // The base is at 0.30 - 0.23 = 0.07, a little inside the plinth, so no gap shows.
  b.add(Prim::Pyramid, Paint::Body, {0, 0.30f, 0.14f}, {1.0f, 0.46f, 0.70f});
  for (Vec3 nugget : {Vec3{-0.28f, 0.16f, -0.12f}, Vec3{0.16f, 0.34f, 0.08f}, Vec3{-0.1f, 0.42f, 0.2f}})
    b.add(Prim::Cube, Paint::Trim, nugget, {0.09f, 0.07f, 0.09f}, {0, 35, 0});
  // The shaft's mouth in its timber frame.
  b.add(Prim::Cube, Paint::Dark, {0, 0.2f, -0.27f}, {0.30f, 0.30f, 0.06f});
  for (float x : {-0.18f, 0.18f}) b.add(Prim::Cube, Paint::Wood, {x, 0.2f, -0.29f}, {0.06f, 0.34f, 0.06f});
  b.add(Prim::Cube, Paint::Wood, {0, 0.38f, -0.29f}, {0.44f, 0.06f, 0.07f});
  // The headframe with its winding wheel over the shaft.
  for (float x : {-0.24f, 0.24f}) b.add(Prim::Cube, Paint::Wood, {x, 0.66f, 0.1f}, {0.06f, 1.0f, 0.06f});
  b.add(Prim::Cube, Paint::Wood, {0, 1.14f, 0.1f}, {0.56f, 0.06f, 0.07f});
  // The wheel and its two spokes share this pivot and Motion::Spin, so groupParts joins them into
  // one group that turns as a whole.
  const Vec3 hub{0, 1.24f, 0.1f};
  // Turned 90 degrees about z, the cylinder's axis lies along x, like an axle across the frame.
  b.moving(Prim::Cylinder, Paint::Trim, hub, {0.42f, 0.05f, 0.42f}, Motion::Spin, hub, {0, 0, 90});
  b.moving(Prim::Cube, Paint::Dark, hub, {0.07f, 0.40f, 0.04f}, Motion::Spin, hub);
  b.moving(Prim::Cube, Paint::Dark, hub, {0.07f, 0.04f, 0.40f}, Motion::Spin, hub);
  // Rails and a cart of gold that runs along them while the mine works.
  for (float z : {-0.41f, -0.49f}) b.add(Prim::Cube, Paint::Metal, {0.05f, 0.09f, z}, {0.86f, 0.02f, 0.025f});
  // Box and gold share one group through Motion::Cart alone, and so run together. The gold's base
  // at 0.21 sits just inside the box, whose top is at 0.22.
  b.moving(Prim::Cube, Paint::Wood, {0.2f, 0.16f, -0.45f}, {0.22f, 0.12f, 0.14f}, Motion::Cart, {});
  b.moving(Prim::Pyramid, Paint::Trim, {0.2f, 0.25f, -0.45f}, {0.18f, 0.08f, 0.11f}, Motion::Cart, {});
  return b.done(0.95f, 0.6f);
}

Model ironMine() {
  Builder b("Ironmine", {0.42f, 0.45f, 0.50f, 1}, kIron, {0.64f, 0.32f, 0.20f, 1});
  b.plinth();
  b.add(Prim::Pyramid, Paint::Body, {0.12f, 0.26f, 0.2f}, {0.8f, 0.40f, 0.58f});
  // The drilling rig: a rust-red frame, a motor on top, and the drill that turns and bobs.
  for (float x : {-0.2f, 0.2f}) b.add(Prim::Cube, Paint::Roof, {x, 0.66f, -0.12f}, {0.07f, 1.1f, 0.07f});
  b.add(Prim::Cube, Paint::Roof, {0, 0.45f, -0.12f}, {0.44f, 0.05f, 0.06f});
  b.add(Prim::Cube, Paint::Dark, {0, 1.24f, -0.12f}, {0.54f, 0.16f, 0.22f});
  // The pivot has no height of its own, so drill parts at different heights still match on it and
  // form one group.
  const Vec3 axis{0, 0, -0.12f};
  b.moving(Prim::Cylinder, Paint::Metal, {0, 0.7f, -0.12f}, {0.07f, 0.9f, 0.07f}, Motion::Drill, axis);
  b.moving(Prim::Cube, Paint::Trim, {0, 0.86f, -0.12f}, {0.26f, 0.05f, 0.06f}, Motion::Drill, axis);
  b.moving(Prim::Cube, Paint::Trim, {0, 0.58f, -0.12f}, {0.06f, 0.05f, 0.22f}, Motion::Drill, axis);
  // Turned over, the cone points down, its tip at 0.2 - 0.12 = 0.08, just on the plinth.
  b.moving(Prim::Cone, Paint::Dark, {0, 0.2f, -0.12f}, {0.2f, 0.24f, 0.2f}, Motion::Drill, axis, {180, 0, 0});
  // Ore dug out.
  for (Vec3 ore : {Vec3{0.33f, 0.13f, -0.36f}, Vec3{0.42f, 0.13f, -0.24f}, Vec3{0.37f, 0.2f, -0.3f}})
    b.add(Prim::Cube, Paint::Trim, ore, {0.11f, 0.09f, 0.11f}, {0, 25, 0});
  return b.done(0.95f, 0.65f);
}

// Eight goods in front of a store, shown as it fills: two rows of three, two on top.
void stock(Builder& b, Prim prim, Paint paint, Vec3 size, float z) {
  // Numbers the goods in the order they are made, 0 to 7. Each stays a group of its own, and the
  // index is what tells them apart once grouped.
  int i = 0;
  for (int layer = 0; layer < 2; ++layer)
    for (int col = 0; col < (layer == 0 ? 3 : 2); ++col) {
      // Three columns at -0.26, 0 and 0.26 below. The two above sit over the gaps, at -0.13 and
      // 0.13.
      const float x = (layer == 0 ? -0.26f : -0.13f) + 0.26f * static_cast<float>(col);
      // 0.13 is just above the wooden platform the stores put here, whose top is at 0.125. With a
      // height of 0.08 the layers' centres are at 0.17 and 0.25.
      b.moving(prim, paint, {x, 0.13f + size.y * (static_cast<float>(layer) + 0.5f), z}, size, Motion::Crate, {})
          .index = i++;
    }
  // The second row, 5 to 7, numbered after the upper layer. It lies 1.1 depths further along z:
  // from -0.42 to -0.31 for goods 0.1 deep, which is nearer the store's wall.
  for (int col = 0; col < 3; ++col) {
    const float x = -0.26f + 0.26f * static_cast<float>(col);
    if (i < 8)
      b.moving(prim, paint, {x, 0.13f + size.y * 0.5f, z + size.z * 1.1f}, size, Motion::Crate, {}).index = i++;
  }
}

Model goldWarehouse() {
  Builder b("Goldwarehouse", {0.82f, 0.58f, 0.26f, 1}, kGold, {0.62f, 0.24f, 0.16f, 1});
  b.plinth();
  b.add(Prim::Cube, Paint::Body, {0, 0.40f, 0.16f}, {0.9f, 0.64f, 0.6f});
  // The eaves at 0.88 - 0.17 = 0.71 dip just below the top of the walls at 0.72.
  b.add(Prim::Prism, Paint::Roof, {0, 0.88f, 0.16f}, {1.0f, 0.34f, 0.7f});
  // The wall's front is at -0.14 and the door reaches -0.165. Were the two level, they would
  // flicker against each other.
  b.add(Prim::Cube, Paint::Dark, {0, 0.28f, -0.15f}, {0.3f, 0.4f, 0.03f});
  // A gold coin over the door.
  b.add(Prim::Cylinder, Paint::Trim, {0, 0.6f, -0.16f}, {0.2f, 0.03f, 0.2f}, {90, 0, 0});
  b.add(Prim::Cube, Paint::Wood, {0, 0.1f, -0.36f}, {0.86f, 0.05f, 0.26f});
  stock(b, Prim::Prism, Paint::Trim, {0.22f, 0.08f, 0.1f}, -0.42f);
  return b.done(0.95f, 0.55f);
}

Model ironWarehouse() {
  Builder b("Ironwarehouse", {0.52f, 0.54f, 0.57f, 1}, kIron, {0.28f, 0.36f, 0.40f, 1});
  b.plinth();
  b.add(Prim::Cube, Paint::Body, {0, 0.34f, 0.18f}, {0.94f, 0.52f, 0.58f});
  b.add(Prim::Cube, Paint::Roof, {0, 0.63f, 0.18f}, {1.0f, 0.06f, 0.66f});
  for (float x : {-0.3f, 0.0f, 0.3f}) b.add(Prim::Cube, Paint::Dark, {x, 0.68f, 0.18f}, {0.06f, 0.04f, 0.66f});
  b.add(Prim::Cube, Paint::Dark, {0, 0.26f, -0.12f}, {0.46f, 0.38f, 0.03f});
  // A little crane at the front corner.
  b.add(Prim::Cube, Paint::Roof, {0.42f, 0.55f, -0.38f}, {0.05f, 0.9f, 0.05f});
  // The crane is added without motion, so it belongs to the building's still group. Its arm runs
  // from 0.07 to 0.45 in x and so passes through the post at 0.42.
  b.add(Prim::Cube, Paint::Roof, {0.26f, 0.98f, -0.38f}, {0.38f, 0.04f, 0.04f});
  b.add(Prim::Cube, Paint::Dark, {0.1f, 0.88f, -0.38f}, {0.02f, 0.2f, 0.02f});
  b.add(Prim::Cube, Paint::Wood, {0, 0.1f, -0.36f}, {0.86f, 0.05f, 0.26f});
  stock(b, Prim::Cube, Paint::Trim, {0.2f, 0.08f, 0.1f}, -0.42f);
  return b.done(0.95f, 0.5f);
}

// A tower's gun turns about the tower's axis; its parts all share that pivot.
Model cannonTower() {
  Builder b("Cannon", {0.44f, 0.54f, 0.33f, 1}, {0.56f, 0.62f, 0.44f, 1}, kDark);
  b.plinth();
  b.add(Prim::Cylinder, Paint::Body, {0, 0.55f, 0}, {0.82f, 1.0f, 0.82f});
  b.add(Prim::Cylinder, Paint::Trim, {0, 1.1f, 0}, {0.94f, 0.12f, 0.94f});
  for (int i = 0; i < 6; ++i) {
    // Sine for x and cosine for z start the circle at +z, and the same angle as yaw turns each
    // block to face outwards. For i = 1 that is 60 degrees, at (0.35, 0.2).
    const float a = static_cast<float>(i) * 60 * kDeg2Rad;
    b.add(Prim::Cube, Paint::Trim, {0.4f * std::sin(a), 1.22f, 0.4f * std::cos(a)}, {0.14f, 0.14f, 0.14f},
          {0, static_cast<float>(i) * 60, 0});
  }
  const Vec3 pivot{0, 0, 0};
  b.moving(Prim::Cylinder, Paint::Roof, {0, 1.24f, 0}, {0.46f, 0.22f, 0.46f}, Motion::Aim, pivot);
  // Turned 90 degrees about x, the barrel lies along +z, the way a gun points at rest. It reaches
  // from 0.03 to 0.65, and the dark ring below caps its muzzle.
  b.moving(Prim::Cylinder, Paint::Metal, {0, 1.3f, 0.34f}, {0.16f, 0.62f, 0.16f}, Motion::Aim, pivot, {90, 0, 0});
  b.moving(Prim::Cylinder, Paint::Dark, {0, 1.3f, 0.64f}, {0.21f, 0.07f, 0.21f}, Motion::Aim, pivot, {90, 0, 0});
  return b.done(1.0f, 0.7f);
}

Model rocketTower() {
  Builder b("Rocket", {0.26f, 0.56f, 0.56f, 1}, {0.86f, 0.86f, 0.80f, 1}, kDark);
  b.plinth();
  b.add(Prim::Cube, Paint::Body, {0, 0.45f, 0}, {0.78f, 0.82f, 0.78f});
  b.add(Prim::Cube, Paint::Trim, {0, 0.88f, 0}, {0.86f, 0.08f, 0.86f});
  const Vec3 pivot{0, 0, 0};
  b.moving(Prim::Cube, Paint::Roof, {0, 1.0f, 0}, {0.44f, 0.16f, 0.44f}, Motion::Aim, pivot);
  // Four launch tubes raised 30 degrees, each with a rocket's red tip showing.
  const Vec3 along{0, 0.5f, 0.866f}, across{0, 0.866f, -0.5f};
  for (float x : {-0.1f, 0.1f})
    for (float k : {-0.08f, 0.08f}) {
      // across is at right angles to the tubes' direction, so k sets them apart without sliding
      // one ahead of the other.
      const Vec3 c = Vec3{x, 1.22f, 0.06f} + across * k;
      // 60 degrees about x tips the upright cylinder until its axis is along, which leaves it 30
      // degrees above the horizontal.
      b.moving(Prim::Cylinder, Paint::Metal, c, {0.13f, 0.5f, 0.13f}, Motion::Aim, pivot, {60, 0, 0});
      // The tube ends 0.25 from its centre and the cone's base is at 0.29 - 0.06 = 0.23, so the
      // tip starts inside the tube and sticks out to 0.35.
      b.moving(Prim::Cone, Paint::Fire, c + along * 0.29f, {0.11f, 0.12f, 0.11f}, Motion::Aim, pivot, {60, 0, 0});
    }
  return b.done(1.0f, 0.7f);
}

Model mortarTower() {
  Builder b("Mortar", {0.60f, 0.55f, 0.36f, 1}, {0.48f, 0.42f, 0.28f, 1}, kDark);
  b.plinth(1.0f);
  b.add(Prim::Cylinder, Paint::Stone, {0, 0.2f, 0}, {0.98f, 0.32f, 0.98f});
  b.add(Prim::Cylinder, Paint::Body, {0, 0.42f, 0}, {0.92f, 0.14f, 0.92f});
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 45 * kDeg2Rad;
    // The yaw matches the angle on the circle, so each block's longer side, 0.2, runs along the
    // rim.
    b.add(Prim::Cube, Paint::Trim, {0.42f * std::sin(a), 0.53f, 0.42f * std::cos(a)}, {0.2f, 0.1f, 0.12f},
          {0, static_cast<float>(i) * 45, 0});
  }
  const Vec3 pivot{0, 0, 0};
  b.moving(Prim::Cube, Paint::Roof, {0, 0.56f, 0}, {0.34f, 0.14f, 0.34f}, Motion::Aim, pivot);
  // A short, fat barrel raised steeply.
  b.moving(Prim::Cylinder, Paint::Metal, {0, 0.8f, 0.1f}, {0.3f, 0.5f, 0.3f}, Motion::Aim, pivot, {40, 0, 0});
  // Tipped by 40 degrees, the barrel points along (0, 0.77, 0.64). Half its length, 0.25, from its
  // centre ends at about (0.99, 0.26) in y and z: the ring's place. Moving or tilting the barrel
  // means working this out again.
  b.moving(Prim::Cylinder, Paint::Dark, {0, 0.99f, 0.26f}, {0.36f, 0.07f, 0.36f}, Motion::Aim, pivot, {40, 0, 0});
  return b.done(0.9f, 0.5f);
}

// The casern trains warriors: a fort with battlements, crossed swords over the gate and a
// drill post in its yard that turns while it trains.
Model casern() {
  Builder b("Casern", {0.80f, 0.46f, 0.32f, 1}, {0.64f, 0.34f, 0.24f, 1}, kDark);
  b.plinth();
  b.add(Prim::Cube, Paint::Body, {0, 0.40f, 0.16f}, {0.9f, 0.64f, 0.6f});
  for (float z : {-0.1f, 0.42f})
    for (float x : {-0.38f, -0.13f, 0.13f, 0.38f}) b.add(Prim::Cube, Paint::Trim, {x, 0.78f, z}, {0.14f, 0.12f, 0.08f});
  b.add(Prim::Cube, Paint::Dark, {0, 0.26f, -0.15f}, {0.28f, 0.36f, 0.03f});
  // Both swords have the same centre and opposite tilts, which makes the cross.
  for (float tilt : {-40.0f, 40.0f})
    b.add(Prim::Cube, Paint::Metal, {0, 0.6f, -0.16f}, {0.045f, 0.34f, 0.02f}, {0, 0, tilt});
  // The arm and head turn about this foot as one group, while the upright itself is added without
  // motion and stands still.
  const Vec3 post{0.3f, 0, -0.36f};
  b.add(Prim::Cube, Paint::Wood, post + Vec3{0, 0.22f, 0}, {0.05f, 0.36f, 0.05f});
  b.moving(Prim::Cube, Paint::Wood, post + Vec3{0, 0.3f, 0}, {0.32f, 0.04f, 0.04f}, Motion::Dummy, post);
  b.moving(Prim::Sphere, Paint::Wood, post + Vec3{0, 0.45f, 0}, {0.13f, 0.13f, 0.13f}, Motion::Dummy, post);
  // The foot is at the top of the walls, 0.40 + 0.32 = 0.72.
  b.flag({-0.4f, 0.72f, 0.42f}, 0.5f);
  return b.done(0.95f, 0.55f);
}

// The barracks house warriors: two tents and a camp fire.
Model barrack() {
  Builder b("Barrack", {0.78f, 0.68f, 0.50f, 1}, {0.62f, 0.52f, 0.36f, 1}, kDark);
  b.plinth();
  for (float x : {-0.24f, 0.24f}) {
    // The size is in the prism's own axes: 0.72 along the ridge and 0.42 across. The yaw of 90
    // degrees then points the ridge along z, so the open end faces the front.
    b.add(Prim::Prism, Paint::Body, {x, 0.33f, 0.1f}, {0.72f, 0.5f, 0.42f}, {0, 90, 0});
    b.add(Prim::Prism, Paint::Dark, {x, 0.2f, -0.26f}, {0.02f, 0.22f, 0.16f}, {0, 90, 0});
  }
  b.add(Prim::Cube, Paint::Wood, {0, 0.1f, -0.4f}, {0.22f, 0.04f, 0.05f}, {0, 30, 0});
  b.add(Prim::Cube, Paint::Wood, {0, 0.1f, -0.4f}, {0.22f, 0.04f, 0.05f}, {0, -30, 0});
  // The fire borrows the flag's motion, but with its own spot as pivot. That differs from the foot
  // of the real flag, so the two stay separate groups.
  b.moving(Prim::Cone, Paint::Fire, {0, 0.17f, -0.4f}, {0.13f, 0.16f, 0.13f}, Motion::Flag, {0, 0, -0.4f});
  b.flag({0, 0.08f, 0.44f}, 0.75f);
  return b.done(0.8f, 0.35f);
}

// The main building: the tallest, a keep within four corner towers, its flag on top.
Model mainBuilding() {
  Builder b("Main", {0.32f, 0.48f, 0.88f, 1}, {0.84f, 0.86f, 0.92f, 1}, {0.20f, 0.24f, 0.44f, 1});
  b.plinth(1.08f);
  b.add(Prim::Cube, Paint::Body, {0, 0.36f, 0}, {0.92f, 0.6f, 0.92f});
  b.add(Prim::Cube, Paint::Gold, {0, 0.67f, 0}, {0.96f, 0.05f, 0.96f});
  for (float x : {-0.42f, 0.42f})
    for (float z : {-0.42f, 0.42f}) {
      b.add(Prim::Cylinder, Paint::Trim, {x, 0.5f, z}, {0.22f, 0.9f, 0.22f});
      b.add(Prim::Cone, Paint::Roof, {x, 1.1f, z}, {0.28f, 0.32f, 0.28f});
    }
  // Its foot at 1.08 - 0.42 = 0.66 is hidden in the gold band, which spans 0.645 to 0.695. Its top
  // at 1.50 is where the roof starts.
  b.add(Prim::Cube, Paint::Body, {0, 1.08f, 0.04f}, {0.56f, 0.84f, 0.56f});
  b.add(Prim::Pyramid, Paint::Roof, {0, 1.76f, 0.04f}, {0.66f, 0.52f, 0.66f});
  b.add(Prim::Cube, Paint::Dark, {0, 0.26f, -0.46f}, {0.26f, 0.38f, 0.03f});
  for (float x : {-0.14f, 0.14f}) b.add(Prim::Cube, Paint::Dark, {x, 1.2f, -0.245f}, {0.08f, 0.14f, 0.02f});
  // The roof's tip is at 1.76 + 0.26 = 2.02, so the pole begins just inside it.
  b.flag({0, 2.0f, 0.04f}, 0.5f);
  return b.done(1.4f, 1.1f);
}

// The laboratory: a domed house with its glassware on a bench in front.
Model laboratory() {
  Builder b("Laboratory", {0.60f, 0.42f, 0.80f, 1}, {0.90f, 0.90f, 0.96f, 1}, kDark);
  b.plinth();
  b.add(Prim::Cube, Paint::Body, {0, 0.36f, 0.14f}, {0.84f, 0.56f, 0.6f});
  // Centred on the top of the walls, 0.64, so that only the upper half shows as a dome.
  b.add(Prim::Sphere, Paint::Trim, {0, 0.64f, 0.14f}, {0.58f, 0.58f, 0.58f});
  b.add(Prim::Cylinder, Paint::Stone, {0.3f, 0.86f, 0.32f}, {0.1f, 0.5f, 0.1f});
  b.add(Prim::Cube, Paint::Wood, {0, 0.19f, -0.36f}, {0.84f, 0.05f, 0.22f});
  for (float x : {-0.38f, 0.38f}) b.add(Prim::Cube, Paint::Wood, {x, 0.12f, -0.36f}, {0.04f, 0.1f, 0.18f});
  // The bench's top is at 0.215, and so is the bottom of this flask: 0.3 - 0.085. The glassware's
  // heights depend on the bench.
  b.add(Prim::Sphere, Paint::Glass1, {-0.26f, 0.3f, -0.36f}, {0.17f, 0.17f, 0.17f});
  b.add(Prim::Cylinder, Paint::Glass1, {-0.26f, 0.42f, -0.36f}, {0.05f, 0.12f, 0.05f});
  b.add(Prim::Cone, Paint::Glass2, {0, 0.3f, -0.36f}, {0.17f, 0.2f, 0.17f});
  b.add(Prim::Cylinder, Paint::Glass2, {0, 0.43f, -0.36f}, {0.05f, 0.08f, 0.05f});
  b.add(Prim::Cylinder, Paint::Glass3, {0.24f, 0.34f, -0.36f}, {0.07f, 0.26f, 0.07f});
  b.add(Prim::Cylinder, Paint::Glass3, {0.33f, 0.3f, -0.36f}, {0.06f, 0.18f, 0.06f});
  // Two bubbles in the same place, told apart by their index alone.
  for (int i = 0; i < 2; ++i)
    b.moving(Prim::Sphere, Paint::Glass2, {0, 0.5f, -0.36f}, {0.05f, 0.05f, 0.05f}, Motion::Bubble, {}).index = i;
  return b.done(0.9f, 0.45f);
}

// ---------------------------------------------------------------- units

Model unit(std::string_view name, Color trim) {
  // The base for walkers. yawOnly has the most effect: partColor then gives body parts the side's
  // colour instead of m.body, their meshes leave that colour to the instance, and buildLibrary
  // hides undersides and numbers whole poses instead of groups.
  Model m;
  m.name = name;
  m.body = kOwn;
  m.trim = trim;
  m.roof = kDark;
  m.yawOnly = true;
  m.radius = 0.9f;
  m.centreHeight = 0.8f;
  return m;
}

void legsAndHead(Builder& b, float width, float headSize) {
  // One pivot serves both legs. They still make two groups, since their motions differ.
  const Vec3 hip{0, 0.58f, 0};
  b.moving(Prim::Cube, Paint::Dark, {-width, 0.3f, 0}, {0.16f, 0.58f, 0.18f}, Motion::LegL, hip);
  b.moving(Prim::Cube, Paint::Dark, {width, 0.3f, 0}, {0.16f, 0.58f, 0.18f}, Motion::LegR, hip);
  b.add(Prim::Cube, Paint::Skin, {0, 1.26f, 0}, {headSize, headSize, headSize});
}

// A melee fighter: broad, helmeted, with a shield and a sword held forward.
Model melee() {
  Builder b(unit("Melee", {0.86f, 0.72f, 0.30f, 1}));
  legsAndHead(b, 0.13f, 0.3f);
  b.add(Prim::Cube, Paint::Body, {0, 0.84f, 0}, {0.52f, 0.54f, 0.32f});
  b.add(Prim::Cube, Paint::Metal, {0, 1.43f, 0}, {0.36f, 0.1f, 0.36f});
  // The shoulders. Shield and sword repeat the motion and pivot of the arm that holds them, and so
  // swing with it.
  const Vec3 left{-0.34f, 1.04f, 0}, right{0.34f, 1.04f, 0};
  b.moving(Prim::Cube, Paint::Body, {-0.34f, 0.84f, 0.05f}, {0.12f, 0.42f, 0.14f}, Motion::ArmL, left);
  b.moving(Prim::Cube, Paint::Trim, {-0.42f, 0.82f, 0.16f}, {0.06f, 0.5f, 0.42f}, Motion::ArmL, left);
  b.moving(Prim::Cube, Paint::Body, {0.34f, 0.84f, 0.05f}, {0.12f, 0.42f, 0.14f}, Motion::ArmR, right);
  b.moving(Prim::Cube, Paint::Metal, {0.34f, 0.68f, 0.36f}, {0.05f, 0.07f, 0.56f}, Motion::ArmR, right);
  // Has to match the name given in meleeFar, letter for letter.
  b.m.far = "MeleeFar";
  return std::move(b.m);
}

// Seen from afar a unit is a dozen or so triangles: what tells the kinds apart (the
// melee's block with its helmet and shield, the archer's hooded spire and bow), its side's
// colour, and legs that rock with the stride. Only the faces a camera above can see.
void farLegs(Builder& b, float width) {
  // A single pyramid stands for both legs and moves as the left one. Without its base it costs
  // four triangles.
  b.moving(Prim::Pyramid, Paint::Dark, {0, 0.3f, 0}, {width, 0.6f, 0.22f}, Motion::LegL, {0, 0.58f, 0}).hide = kBottom;
}

Model meleeFar() {
  Builder b(unit("MeleeFar", {0.86f, 0.72f, 0.30f, 1}));
  farLegs(b, 0.42f);
  // With the underside hidden by buildLibrary this leaves ten triangles, so the whole figure has 4
  // + 10 + 4 + 2 = 20.
  b.add(Prim::Cube, Paint::Body, {0, 0.88f, 0}, {0.56f, 0.64f, 0.34f});
  b.add(Prim::Pyramid, Paint::Metal, {0, 1.36f, 0}, {0.4f, 0.32f, 0.4f});
  // Keeps the one face that looks to -x, two triangles. It lies at -0.33, outside the body's side
  // at -0.28.
  b.add(Prim::Cube, Paint::Trim, {-0.3f, 0.9f, 0.12f}, {0.06f, 0.56f, 0.46f}).hide = kAllFaces & ~kLeft;
  return std::move(b.m);
}

Model archerFar() {
  Builder b(unit("ArcherFar", {0.32f, 0.56f, 0.26f, 1}));
  farLegs(b, 0.34f);
  // One pyramid is both body and hood, which brings this figure to 4 + 4 + 2 = 10 triangles.
  b.add(Prim::Pyramid, Paint::Body, {0, 1.02f, 0}, {0.48f, 1.0f, 0.32f}).hide = kBottom;
  b.add(Prim::Cube, Paint::Wood, {-0.3f, 0.9f, 0.26f}, {0.06f, 0.84f, 0.06f}).hide = kAllFaces & ~kLeft;
  return std::move(b.m);
}

// An archer: slim and hooded, a bow in the left hand and a quiver on the back.
Model archer() {
  Builder b(unit("Archer", {0.32f, 0.56f, 0.26f, 1}));
  legsAndHead(b, 0.11f, 0.26f);
  b.add(Prim::Cube, Paint::Body, {0, 0.84f, 0}, {0.4f, 0.5f, 0.26f});
  b.add(Prim::Pyramid, Paint::Body, {0, 1.5f, 0}, {0.36f, 0.32f, 0.36f});
  b.add(Prim::Cube, Paint::Trim, {0, 0.7f, -0.02f}, {0.42f, 0.3f, 0.28f});
  b.add(Prim::Cylinder, Paint::Wood, {0.1f, 1.0f, -0.2f}, {0.12f, 0.42f, 0.12f}, {-20, 0, 15});
  const Vec3 left{-0.27f, 1.04f, 0}, right{0.27f, 1.04f, 0};
  b.moving(Prim::Cube, Paint::Body, {-0.27f, 0.86f, 0.08f}, {0.1f, 0.4f, 0.12f}, Motion::ArmL, left);
  // Bow and string follow the left arm through its motion and pivot, as the melee's shield does.
  b.moving(Prim::Cube, Paint::Wood, {-0.3f, 0.9f, 0.3f}, {0.04f, 0.8f, 0.05f}, Motion::ArmL, left);
  b.moving(Prim::Cube, Paint::Trim, {-0.3f, 0.9f, 0.26f}, {0.01f, 0.74f, 0.01f}, Motion::ArmL, left);
  b.moving(Prim::Cube, Paint::Body, {0.27f, 0.86f, 0.04f}, {0.1f, 0.4f, 0.12f}, Motion::ArmR, right);
  b.m.far = "ArcherFar";
  return std::move(b.m);
}

// ---------------------------------------------------------------- projectiles and effects

Model flyer(std::string_view name) {
  // The base for projectiles and bursts. They are built around the origin, hence the centre height
  // of 0, and the long ones point along +z.
  Model m;
  m.name = name;
  m.body = kDark;
  m.trim = kMetal;
  m.roof = kDark;
  m.radius = 0.8f;
  m.centreHeight = 0;
  return m;
}

Model cannonBall() {
  Builder b(flyer("CannonBall"));
  b.add(Prim::Sphere, Paint::Dark, {}, {1, 1, 1});
  b.add(Prim::Cylinder, Paint::Fire, {0, 0.48f, 0}, {0.24f, 0.14f, 0.24f});
  return std::move(b.m);
}

Model arrow() {
  Builder b(flyer("Arrow"));
  b.m.trim = {0.94f, 0.94f, 0.90f, 1};
  b.add(Prim::Cube, Paint::Wood, {}, {0.07f, 0.07f, 1.1f});
  // Turned 90 degrees about x, the tip points to +z. Its base at 0.62 - 0.1 = 0.52 is inside the
  // shaft, which ends at 0.55.
  b.add(Prim::Pyramid, Paint::Metal, {0, 0, 0.62f}, {0.16f, 0.2f, 0.16f}, {90, 0, 0});
  b.add(Prim::Cube, Paint::Trim, {0, 0, -0.46f}, {0.02f, 0.18f, 0.2f});
  b.add(Prim::Cube, Paint::Trim, {0, 0, -0.46f}, {0.18f, 0.02f, 0.2f});
  return std::move(b.m);
}

Model rocket() {
  Builder b(flyer("RocketShot"));
  b.add(Prim::Cylinder, Paint::Metal, {}, {0.3f, 1.0f, 0.3f}, {90, 0, 0});
  b.add(Prim::Cone, Paint::Fire, {0, 0, 0.62f}, {0.3f, 0.26f, 0.3f}, {90, 0, 0});
  b.add(Prim::Cube, Paint::Dark, {0, 0, -0.4f}, {0.56f, 0.04f, 0.22f});
  b.add(Prim::Cube, Paint::Dark, {0, 0, -0.4f}, {0.04f, 0.56f, 0.22f});
  // Turned the other way, the flame points backwards from the tube's end: -0.68 + 0.18 = -0.5. The
  // index of -1 sets it apart from the second flash of a burst, which has 1.
  b.moving(Prim::Cone, Paint::Fire, {0, 0, -0.68f}, {0.22f, 0.36f, 0.22f}, Motion::Flash, {}, {-90, 0, 0}).index = -1;
  return std::move(b.m);
}

// An impact: a flash that swells and dies, and sparks flying out.
Model burst(std::string_view name, Color flash, int sparks, float sparkSize) {
  // The flash's colour goes in as the body colour, while the sparks keep the trim that flyer sets.
  Builder b(flyer(name));
  b.m.body = flash;
  b.m.effect = true;
  b.m.radius = 1.2f;
  b.moving(Prim::Sphere, Paint::Body, {}, {1, 1, 1}, Motion::Flash, {});
  b.moving(Prim::Sphere, Paint::Dust, {0, 0.2f, 0}, {0.8f, 0.8f, 0.8f}, Motion::Flash, {}).index = 1;
  // The sparks all start at the origin and differ only in index. Each becomes a group with its own
  // mesh, so a burst of 5 sparks has 7 groups with its two flashes.
  for (int i = 0; i < sparks; ++i)
    b.moving(Prim::Cube, Paint::Trim, {}, {sparkSize, sparkSize, sparkSize}, Motion::Spark, {}).index = i;
  return std::move(b.m);
}

// What moves with the clock alone or with a shared pivot moves as one; crates, sparks,
// bubbles and flashes each on their own.
bool ownGroup(Motion motion) {
  return motion == Motion::Crate || motion == Motion::Spark || motion == Motion::Bubble || motion == Motion::Flash;
}
// Leaves out still parts and the cart, which have no pivot to share: each of these motions makes
// one group per model, whatever pivot its parts were given.
bool turnsAboutPivot(Motion motion) { return motion != Motion::None && motion != Motion::Cart && !ownGroup(motion); }

// Sorts the parts into groups that move as one, in the order their first parts were added. The
// gold mine gets three: the still parts, the wheel with its spokes, and the cart with its gold.
// Meant to run once on a model, as it only adds to groups.
void groupParts(Model& m) {
  for (size_t i = 0; i < m.parts.size(); ++i) {
    const Part& part = m.parts[i];
    Model::Group* into = nullptr;
    // Pivots are compared exactly, so parts meant to turn together should take theirs from the
    // same constant. At most one group can match, since a new one is made only when none did.
    if (!ownGroup(part.motion))
      for (Model::Group& g : m.groups)
        if (g.motion == part.motion && (!turnsAboutPivot(part.motion) || g.centre == part.pivot)) into = &g;
    if (!into) {
      Model::Group g;
      g.motion = part.motion;
      // Parts that move alone use their own position as centre, those on a pivot use the pivot,
      // and the rest the origin.
      g.centre = ownGroup(part.motion) ? part.pos : turnsAboutPivot(part.motion) ? part.pivot : Vec3{};
      g.index = part.index;
      m.groups.push_back(std::move(g));
      // Taken after the push, since adding a group may move those already there.
      into = &m.groups.back();
    }
    into->parts.push_back(i);
  }
}

// Builds the models, then settles for each what its meshes depend on: turns, hidden faces, groups
// and, last, mesh numbers. The numbers are handed out in the order of the models, so inserting a
// model shifts those after it.
std::vector<Model> buildLibrary() {
  std::vector<Model> models;
  for (Model (*make)() :
       {goldMine, ironMine, goldWarehouse, ironWarehouse, cannonTower, rocketTower, mortarTower, casern, barrack,
        mainBuilding, laboratory, melee, archer, meleeFar, archerFar, cannonBall, arrow, rocket})
    models.push_back(make());
  // The bursts take arguments, so they can't stand in the list of makers above.
  models.push_back(burst("BulletBurst", {1.0f, 0.86f, 0.40f, 1}, 5, 0.1f));
  models.push_back(burst("GrenadeBurst", {0.55f, 0.75f, 1.0f, 1}, 8, 0.1f));
  models.push_back(burst("RocketBurst", {1.0f, 0.45f, 0.12f, 1}, 8, 0.1f));
  // The numbers below this one are left to the primitives, one for each.
  int mesh = static_cast<int>(kPrimCount);
  for (Model& m : models) {
    for (Part& part : m.parts) {
      // The recipes give angles, while the mesh code reads only turn, so this has to happen before
      // a mesh is made.
      part.turn = Quat::euler(part.euler);
      // A walker is always seen from above, even with a limb swung: its soles never show.
      if (m.yawOnly) part.hide |= kBottom;
    }
    groupParts(m);
    if (m.yawOnly) {
      // A walker takes a run of kPoses numbers, starting at poseMesh, each for the whole figure.
      // Its groups get no mesh of their own.
      m.poseMesh = mesh;
      mesh += kPoses;
      continue;
    }
    for (Model::Group& g : m.groups) {
      // A building's group takes two numbers in a row, its own side's and the enemy's. If the
      // first free one is 6, the gold mine's three groups use 6 to 11.
      g.mesh = mesh++;
      if (m.building) g.meshEnemy = mesh++;
    }
  }
  return models;
}

const std::vector<Model>& library() {
  // Built on the first call and only once, even if threads call together. It's const and lives
  // until the program ends, so pointers and spans into it stay valid.
  static const std::vector<Model> models = buildLibrary();
  return models;
}

// Pairs the name of a building's picture with the name of its model.
struct PictureName {
  std::string_view picture, model;
};
// The right-hand names must equal those the recipes give their builders, or the lookup finds no
// model.
constexpr PictureName kPictures[] = {
    {"Gold mine", "Goldmine"},
    {"Iron mine", "Ironmine"},
    {"Gold warehouse", "Goldwarehouse"},
    {"Iron warehouse", "Ironwarehouse"},
    {"Cannon", "Cannon"},
    {"Rocket", "Rocket"},
    {"Mortar", "Mortar"},
    {"Casern", "Casern"},
    {"Barrack", "Barrack"},
    {"Main", "Main"},
    {"Laboratory", "Laboratory"},
};

}  // namespace

// The enemy's tint is for buildings only, strongest on the body at 0.6, then 0.4 on the roof and
// 0.3 on the trim. Materials such as stone and wood look the same on both sides.
Color partColor(const Model& m, Paint paint, bool enemy) {
  const Color side = enemy ? kEnemy : kOwn;
  switch (paint) {
    case Paint::Body:
      if (m.yawOnly) return side;
      return enemy && m.building ? mix(m.body, kEnemyTint, 0.6f) : m.body;
    case Paint::Trim: return enemy && m.building ? mix(m.trim, kEnemyTint, 0.3f) : m.trim;
    case Paint::Roof: return enemy && m.building ? mix(m.roof, kEnemyTint, 0.4f) : m.roof;
    case Paint::Stone: return kStone;
    case Paint::Wood: return kWood;
    case Paint::Dark: return kDark;
    case Paint::Metal: return kMetal;
    // The trim colour without the enemy's tint, unlike Paint::Trim.
    case Paint::Product: return m.trim;
    case Paint::Side: return side;
    case Paint::Skin: return kSkin;
    case Paint::Glass1: return kGlass1;
    case Paint::Glass2: return kGlass2;
    case Paint::Glass3: return kGlass3;
    case Paint::Fire: return kFire;
    case Paint::Gold: return kGold;
    case Paint::Dust: return kDust;
  }
  // Reached only by a value that has no case above.
  return m.body;
}

// ---------------------------------------------------------------- library

std::span<const Model> allModels() { return library(); }

// Compares the names exactly, one by one, and returns null if none is equal. The pointer stays
// valid, as the library doesn't change once built.
const Model* findModel(std::string_view name) {
  for (const Model& m : library())
    if (m.name == name) return &m;
  return nullptr;
}

// Takes either the picture's name or the model's: "Gold mine" and "Goldmine" give the same colour.
// It is the body colour without the enemy's tint, and gray for a name not in the table.
Color buildingPictureColor(std::string_view name) {
  for (const PictureName& p : kPictures)
    if (p.picture == name || p.model == name)
      if (const Model* m = findModel(p.model)) return m->body;
  return Color::gray();
}
