#pragma once
// What a frame of the scene draws, gathered without OpenGL: every active MeshRenderer
// (MeshRenderer::active(): no walk over the scene) becomes its model's instances, unless
// it lies outside the camera's view; the hit-point bars are collected for the interface
// pass, found from the active sliders.
#include <vector>

#include "render/Mat4.h"
#include "render/Models.h"

class GameObject;
class MeshRenderer;

// The six planes of a view-projection's clip volume, for culling by bounding sphere.
class Frustum {
 public:
  explicit Frustum(const Mat4& viewProjection);
  bool sees(Vec3 centre, float radius) const;

 private:
  float planes_[6][4];
};

// Where the camera is, and how many pixels tall one world unit shows one unit before it:
// what is small on the screen is drawn with its model's far version.
struct ViewEye {
  Vec3 position;
  float pixelsPerUnit = 0;  // 0: always the full models
};

class SceneList {
 public:
  using Eye = ViewEye;
  // A model this many pixels tall or less is drawn far.
  static constexpr float kFarPixels = 96;

  // Gathers the scene's renderers and bars as seen through viewProjection at game time
  // `time`. The root stays for the callers; what is drawn comes from the active lists.
  void collect(GameObject& root, const Mat4& viewProjection, double time, const ViewEye& eye = ViewEye{});

  const DrawList& models() const { return models_; }
  const DrawList& ground() const { return ground_; }  // drawn with grid lines
  float groundGrid() const { return grid_; }          // their cell size
  const std::vector<GameObject*>& hpBars() const { return bars_; }
  // The health bars of damaged units: over the top of the model, its width.
  struct UnitBar {
    Vec3 top;
    float width;
    float health;
  };
  const std::vector<UnitBar>& unitBars() const { return unitBars_; }
  // The level of a building above the first, shown as a number over its model.
  struct LevelBadge {
    Vec3 top;
    int level;
  };
  const std::vector<LevelBadge>& levelBadges() const { return levelBadges_; }
  size_t objectsDrawn() const { return drawn_; }
  size_t objectsCulled() const { return culled_; }

 private:
  void addRenderer(GameObject& obj, const MeshRenderer& mesh, const Frustum& frustum, double time);
  const Model& nearOrFar(const Model& model, const Bounds& bounds) const;

  DrawList models_, ground_;
  std::vector<GameObject*> bars_;
  std::vector<UnitBar> unitBars_;
  std::vector<LevelBadge> levelBadges_;
  size_t drawn_ = 0, culled_ = 0;
  float grid_ = 0;
  Eye eye_;
};
