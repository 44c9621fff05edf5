#pragma once
// The triangles the view draws: the primitives, each in the unit cube around the origin
// and wound so that the cross product of a triangle's first two edges points out, and a
// model baked into one mesh of coloured vertices. Pure arithmetic: no OpenGL here.
#include <initializer_list>
#include <vector>

#include "platform/Math.h"
#include "platform/UI.h"

enum class Prim : unsigned char;
struct Model;

struct MeshData {
  // Position, normal and colour; a colour of alpha 0 takes the instance's colour.
  static constexpr size_t kFloatsPerVertex = 10;
  std::vector<float> v;
  std::vector<unsigned> idx;

  unsigned vertex(Vec3 p, Vec3 n, Color c = {0, 0, 0, 0});
  // A flat convex face, its corners in order; the normal from the first three.
  void face(std::initializer_list<Vec3> corners);
};

MeshData primitiveMesh(Prim prim);
// The parts of one of a model's groups at rest, placed and coloured in one mesh; on a
// unit the parts painted with the body colour take the instance's colour (the side's).
MeshData bakedMesh(const Model& model, size_t group, bool enemy);
// A whole unit at a stride of its walk (degrees), its limbs swung.
MeshData posedMesh(const Model& model, float stride);
