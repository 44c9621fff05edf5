#pragma once
// The view's models, built in code from a few low-poly primitives, and how a model is
// posed for a frame: each part becomes one instance of its primitive in a draw list, so
// the whole scene is drawn with one instanced call per primitive, however many objects
// there are. Pure arithmetic: no OpenGL here.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Math.h"
#include "platform/Render.h"
#include "platform/UI.h"

// The primitive meshes, each fitted into the unit cube around the origin.
enum class Prim : uint8_t { Cube, Cylinder, Sphere, Cone, Prism, Pyramid, Count };
inline constexpr size_t kPrimCount = static_cast<size_t>(Prim::Count);

// One mesh placed in the world: the rows of its 3x4 placement (rotation times scale, then
// translation), its colour and in the colour's alpha its glow, as the vertex shader reads them.
struct Instance {
  float row[3][4];
  float color[4];
};

// The meshes: the primitives first, then one for each baked model (Model::mesh).
size_t meshCount();

// What one frame draws: instances grouped by mesh.
class DrawList {
 public:
  DrawList();
  void clear();
  // glow: how far the colours are brightened towards white (a building being placed).
  void add(size_t mesh, Vec3 position, const Quat& rotation, Vec3 scale, Color color, float glow = 0);
  void add(Prim prim, Vec3 position, const Quat& rotation, Vec3 scale, Color color, float glow = 0) {
    add(static_cast<size_t>(prim), position, rotation, scale, color, glow);
  }
  const std::vector<Instance>& batch(size_t mesh) const { return batches_[mesh]; }
  const std::vector<Instance>& batch(Prim prim) const { return batches_[static_cast<size_t>(prim)]; }
  size_t instanceCount() const;
  // Meshes with at least one instance: the draw calls this list takes.
  size_t batchCount() const;

 private:
  std::vector<std::vector<Instance>> batches_;
};

// What colour a part takes.
enum class Paint : uint8_t {
  Body,
  Trim,
  Roof,
  Stone,
  Wood,
  Dark,
  Metal,
  Product,
  Side,
  Skin,
  Glass1,
  Glass2,
  Glass3,
  Fire,
  Gold,
  Dust,
};

// How a part moves with the object's hints and the clock.
enum class Motion : uint8_t {
  None,
  Spin,   // turns about its pivot's x axis while working (a winding wheel)
  Drill,  // turns about y and bobs while working
  Cart,   // runs to and fro along x while working
  Dummy,  // turns about y while working (the casern's drill post)
  Aim,    // turns about the pivot's y axis to the aim (a tower's gun)
  LegL,
  LegR,
  ArmL,
  ArmR,    // swing about the pivot's x axis with the walking pace
  Flag,    // flutters about the pivot's y axis
  Bubble,  // rises and starts again (the laboratory's glassware)
  Crate,   // shown while the store is filled past its index
  Spark,   // an effect's: flies out from the centre as the effect plays
  Flash,   // an effect's: swells and dies away as the effect plays
};

// A part's faces by the way they point in its own frame, before its turn: what is
// never seen (a unit's soles, a face inside another part) is left out of the meshes.
enum Face : uint8_t { kLeft = 1, kRight = 2, kBottom = 4, kTop = 8, kBack = 16, kFront = 32, kAllFaces = 63 };

struct Part {
  Prim prim;
  Paint paint;
  Vec3 pos;      // centre, in model units (x and z across the footprint, y up from the ground)
  Vec3 size;     // model units
  Vec3 euler{};  // degrees, the part's own turn
  Motion motion = Motion::None;
  Vec3 pivot{};      // what a moving part turns about (model units)
  int index = 0;     // crates and sparks: which one
  uint8_t hide = 0;  // Face bits: the faces left out
  Quat turn{};       // euler as a rotation, worked out once when the library is built
};

struct Model {
  std::string_view name;
  Color body, trim, roof;
  std::vector<Part> parts;
  bool building = false;  // stands on its box's bottom, shows levels, collapses; else centred
  bool yawOnly = false;   // walkers: turned about y only
  bool effect = false;    // plays with the object's particle effect
  float radius = 1;       // of a bounding sphere around centreHeight, model units
  float centreHeight = 0.5f;
  // A model of a few parts drawn in its stead when it is small on the screen.
  std::string_view far;
  // The parts that move as one, each group baked into a mesh of its own (one for each
  // side's colours on a building), so that a model is a few instances. Set when the
  // library is built.
  struct Group {
    Motion motion = Motion::None;
    Vec3 centre{};  // what the group turns and swells about
    int index = 0;  // crates, sparks, bubbles: which one
    std::vector<size_t> parts;
    int mesh = -1;       // own colours (a unit's body takes the instance's colour)
    int meshEnemy = -1;  // the opponent's colours
  };
  std::vector<Group> groups;
  // A unit is baked whole in kPoses poses of its walk, from one stride to the other, and
  // drawn as one instance of the pose nearest its stride: the first pose's mesh, or -1.
  int poseMesh = -1;
};

inline constexpr int kPoses = 7;
inline constexpr float kStrideDegrees = 38;  // a leg's swing at a full pace
// How a limb of a walker turns at a stride (degrees, one leg forward).
Quat limbSwing(Motion motion, float stride);
// The stride of pose i.
float poseStride(int pose);

// The colour of a paint on a model, in its own side's colours.
Color partColor(const Model& model, Paint paint, bool enemy = false);

// Every model of the library, and one by name (nullptr when there is none).
std::span<const Model> allModels();
const Model* findModel(std::string_view name);

// A model placed for one frame.
struct Pose {
  Vec3 origin;     // a building's bottom centre, another model's centre
  Quat rotation;   // the object's
  float unit = 1;  // world units per model unit
  const ModelHints* hints = nullptr;
  bool enemy = false;  // the opponent's colours
  double time = 0;     // the game clock
  float effect = -1;   // 0 to 1 while the object's effect plays
};

// The bounding sphere of a posed model, for culling.
struct Bounds {
  Vec3 centre;
  float radius;
};
Bounds modelBounds(const Model& model, const Pose& pose);

// Adds the model's parts to the list. A model whose effect is not playing adds nothing.
void emitModel(const Model& model, const Pose& pose, DrawList& out);
