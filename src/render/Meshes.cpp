/*
 * Turns a model's parts into triangle meshes. Each primitive is generated in the unit cube by its
 * own function, through vertex and face, which append to the two arrays of a MeshData. addGroup
 * then takes a part's primitive, drops the triangles the part hides, and places, turns and colours
 * the rest. bakedMesh does this for one group at rest, posedMesh for all groups of a model with
 * their swing applied. Nothing is cached here: a call builds its mesh afresh and returns it by
 * value.
 */
#include "render/Meshes.h"

#include <cmath>

#include "render/Models.h"

// Returns the index of the vertex just added: after the first, v holds 10 floats and 10 / 10 - 1 =
// 0.
unsigned MeshData::vertex(Vec3 p, Vec3 n, Color c) {
  v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, c.r, c.g, c.b, c.a});
  return static_cast<unsigned>(v.size() / kFloatsPerVertex - 1);
}

// Needs at least three corners, the first three not on one line, or there is no normal. The
// corners get vertices of their own even where faces meet, which keeps edges hard. The triangles
// fan out from the first corner: four corners give (0, 1, 2) and (0, 2, 3), so the outline must be
// convex.
void MeshData::face(std::initializer_list<Vec3> corners) {
  const Vec3* c = corners.begin();
  const Vec3 n = cross(c[1] - c[0], c[2] - c[0]).normalized();
  const unsigned first = vertex(c[0], n);
  for (size_t i = 1; i < corners.size(); ++i) vertex(c[i], n);
  for (unsigned i = 1; i + 1 < corners.size(); ++i) idx.insert(idx.end(), {first, first + i, first + i + 1});
}

namespace {

// ---------------------------------------------------------------- meshes, in the unit cube

void cubeMesh(MeshData& m) {
  const float h = 0.5f;
  m.face({{-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}});
  m.face({{h, -h, h}, {h, h, h}, {-h, h, h}, {-h, -h, h}});
  m.face({{-h, -h, h}, {-h, h, h}, {-h, h, -h}, {-h, -h, -h}});
  m.face({{h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h}});
  m.face({{-h, h, -h}, {-h, h, h}, {h, h, h}, {h, h, -h}});
  m.face({{-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}});
}

constexpr int kSlices = 8;

// A point at radius 0.5, going from +x towards +z: i = 0 is (0.5, y, 0), i = 2 is (0, y, 0.5). i =
// kSlices comes round to the start again, which closes the outline.
Vec3 ring(int i, float y) {
  const float a = 2 * kPi * static_cast<float>(i) / kSlices;
  return {0.5f * std::cos(a), y, 0.5f * std::sin(a)};
}

// Every triangle winds so that the cross product of its first two edges points out.
void capMeshes(MeshData& m, float y, bool up) {
  const Vec3 n{0, up ? 1.0f : -1.0f, 0};
  // The rim follows the centre directly, so rim point i has index centre + 1 + i. Going from x to
  // z makes the order i, i + 1 face down, so the upper cap swaps the two.
  const unsigned centre = m.vertex({0, y, 0}, n);
  for (int i = 0; i <= kSlices; ++i) m.vertex(ring(i, y), n);
  for (unsigned i = 0; i < kSlices; ++i)
    if (up) m.idx.insert(m.idx.end(), {centre, centre + 2 + i, centre + 1 + i});
    else m.idx.insert(m.idx.end(), {centre, centre + 1 + i, centre + 2 + i});
}

void cylinderMesh(MeshData& m) {
  for (int i = 0; i <= kSlices; ++i) {
    // ring has radius 0.5, so doubling it gives a unit normal. Neighbouring slices share these
    // vertices, so the side shades as round.
    const Vec3 n = ring(i, 0) * 2;
    m.vertex(ring(i, -0.5f), n);
    m.vertex(ring(i, 0.5f), n);
  }
  for (unsigned i = 0; i < kSlices; ++i) {
    const unsigned a = 2 * i;
    // Even indices are the bottom edge and odd ones the top: slice 1 uses 2 and 3 with the next
    // pair, 4 and 5.
    m.idx.insert(m.idx.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
  }
  capMeshes(m, -0.5f, false);
  capMeshes(m, 0.5f, true);
}

void coneMesh(MeshData& m) {
  for (int i = 0; i < kSlices; ++i) {
    const Vec3 a = ring(i, -0.5f), b = ring(i + 1, -0.5f);
    // Unlike the cylinder's side, each slice is a flat face with its own copy of the tip, as one
    // shared tip could hold only one normal.
    m.face({a, {0, 0.5f, 0}, b});
  }
  capMeshes(m, -0.5f, false);
}

void sphereMesh(MeshData& m) {
  constexpr int kStacks = 5;
  // Rows run from the top pole down, each with kSlices + 1 vertices, the last repeating the first.
  for (int s = 0; s <= kStacks; ++s) {
    const float phi = kPi * static_cast<float>(s) / kStacks;
    for (int l = 0; l <= kSlices; ++l) {
      const float theta = 2 * kPi * static_cast<float>(l) / kSlices;
      const Vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      m.vertex(n * 0.5f, n);
    }
  }
  for (int s = 0; s < kStacks; ++s)
    for (int l = 0; l < kSlices; ++l) {
      // b lies one row below a. For s = 1, l = 2 they are 11 and 20, giving (11, 12, 20) and (12,
      // 21, 20). At the poles one triangle of each pair shrinks to practically nothing.
      const unsigned a = static_cast<unsigned>(s * (kSlices + 1) + l), b = a + kSlices + 1;
      m.idx.insert(m.idx.end(), {a, a + 1, b, a + 1, b + 1, b});
    }
}

// A roof: the ridge along x at the top, the eaves at the bottom front and back.
void prismMesh(MeshData& m) {
  const float h = 0.5f;
  m.face({{-h, -h, -h}, {-h, h, 0}, {h, h, 0}, {h, -h, -h}});
  m.face({{h, -h, h}, {h, h, 0}, {-h, h, 0}, {-h, -h, h}});
  m.face({{-h, -h, h}, {-h, h, 0}, {-h, -h, -h}});
  m.face({{h, -h, -h}, {h, h, 0}, {h, -h, h}});
  m.face({{-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}});
}

void pyramidMesh(MeshData& m) {
  const float h = 0.5f;
  const Vec3 top{0, h, 0};
  m.face({{-h, -h, -h}, top, {h, -h, -h}});
  m.face({{h, -h, -h}, top, {h, -h, h}});
  m.face({{h, -h, h}, top, {-h, -h, h}});
  m.face({{-h, -h, h}, top, {-h, -h, -h}});
  m.face({{-h, -h, h}, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}});
}

}  // namespace

MeshData primitiveMesh(Prim prim) {
  // Indexed by the value of prim, so the order must follow the enumerators of Prim. A new
  // primitive needs its entry here, or its slot holds a null pointer.
  void (*const makers[kPrimCount])(MeshData&) = {cubeMesh, cylinderMesh, sphereMesh, coneMesh, prismMesh, pyramidMesh};
  MeshData m;
  makers[static_cast<size_t>(prim)](m);
  return m;
}

namespace {
Vec3 cornerOf(const MeshData& m, unsigned i) {
  const float* f = &m.v[i * MeshData::kFloatsPerVertex];
  return {f[0], f[1], f[2]};
}

// The Face bit a triangle of a primitive belongs to: the axis its normal leans along most.
uint8_t faceOf(const MeshData& m, const unsigned* tri) {
  // The normal isn't normalized, since only its components are compared. On a tie x wins over y,
  // and y over z. A pyramid's side leans (0, 0.5, -1), so it counts as kBack, not kTop.
  const Vec3 a = cornerOf(m, tri[0]);
  const Vec3 n = cross(cornerOf(m, tri[1]) - a, cornerOf(m, tri[2]) - a);
  const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
  if (x >= y && x >= z) return n.x < 0 ? kLeft : kRight;
  if (y >= z) return n.y < 0 ? kBottom : kTop;
  return n.z < 0 ? kBack : kFront;
}

// Adds the parts of a group, each vertex turned by spin about the group's centre; only
// the vertices of the faces a part shows are kept.
void addGroup(MeshData& out, const Model& model, const Model::Group& g, bool enemy, const Quat& spin) {
  constexpr unsigned kUnused = ~0u;
  for (size_t index : g.parts) {
    const Part& part = model.parts[index];
    const MeshData piece = primitiveMesh(part.prim);
    // Alpha 0 leaves the colour to the instance, so one mesh serves both sides.
    const bool sideColoured = model.yawOnly && part.paint == Paint::Body;
    const Color color = sideColoured ? Color{0, 0, 0, 0} : partColor(model, part.paint, enemy);
    // Maps a vertex of the primitive to its index in out, so that triangles sharing a vertex still
    // share it after the copy.
    std::vector<unsigned> placed(piece.v.size() / MeshData::kFloatsPerVertex, kUnused);
    for (size_t t = 0; t + 2 < piece.idx.size(); t += 3) {
      // Tested on the primitive before size and turn, so hide refers to the part's own axes, not
      // the model's.
      if (part.hide & faceOf(piece, &piece.idx[t])) continue;
      for (size_t k = t; k < t + 3; ++k) {
        unsigned& at = placed[piece.idx[k]];
        if (at == kUnused) {
          // Position first, then the normal, which is divided by the size below: no component of
          // size may be zero.
          const float* f = &piece.v[piece.idx[k] * MeshData::kFloatsPerVertex];
          const Vec3 p = part.pos + part.turn * scale(Vec3{f[0], f[1], f[2]}, part.size);
          // A normal under a scale: divided by it, then turned.
          const Vec3 n = (part.turn * Vec3{f[3] / part.size.x, f[4] / part.size.y, f[5] / part.size.z}).normalized();
          at = out.vertex(g.centre + spin * (p - g.centre), spin * n, color);
        }
        out.idx.push_back(at);
      }
    }
  }
}
}  // namespace

// group must be a valid index into the model's groups.
MeshData bakedMesh(const Model& model, size_t group, bool enemy) {
  MeshData out;
  addGroup(out, model, model.groups[group], enemy, Quat::identity());
  return out;
}

MeshData posedMesh(const Model& model, float stride) {
  MeshData out;
  // enemy can be false for a unit, as its body parts leave their colour to the instance.
  for (const Model::Group& g : model.groups) addGroup(out, model, g, false, limbSwing(g.motion, stride));
  return out;
}
