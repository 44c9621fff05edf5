#pragma once
// The 3D part of a frame: the ground, buildings, warriors and projectiles as lit
// primitive shapes (OpenGL 3.3 core), seen through the main camera.
#include <vector>

#include "platform/UI.h"
#include "render/Mat4.h"

class World;
class GameObject;
class Camera;

class SceneRenderer {
 public:
  SceneRenderer() = default;
  ~SceneRenderer();
  SceneRenderer(const SceneRenderer&) = delete;
  SceneRenderer& operator=(const SceneRenderer&) = delete;

  // Compiles the shaders and uploads the meshes; needs a current GL context. False, with
  // the reason on standard error, when the context cannot do it.
  bool init();

  // Draws the world into the current framebuffer's viewport (already set by the caller).
  // Also collects the hit-point bars seen on the way, for the interface pass.
  void draw(World& world, double time);

  // The hit-point bars met by the last draw: valid until the world next changes.
  const std::vector<GameObject*>& hpBars() const { return bars_; }

  // The view-projection of a camera as this renderer draws it (engine space in, OpenGL
  // clip space out); exposed so that what is drawn and what a touch hits agree.
  static Mat4 viewProjection(const Camera& camera, float aspect);

 private:
  struct Mesh {
    unsigned vao = 0, vbo = 0, ebo = 0;
    int indexCount = 0;
  };
  enum class Side { Neutral, Own, Enemy };

  void upload(Mesh& mesh, const std::vector<float>& vertices, const std::vector<unsigned>& indices);
  void visit(GameObject& obj, Side side, double time);
  void drawObject(GameObject& obj, Side side, double time);
  void drawBuilding(GameObject& obj, Side side, double time);
  void drawWarrior(GameObject& obj, Side side);
  void drawShape(const Mesh& mesh, const Mat4& model, const Quat& rotation, Vec3 scale, Color color, float grid = 0);
  void drawBox(Vec3 center, const Quat& rotation, Vec3 size, Color color, float grid = 0);
  void drawSphere(Vec3 center, float radius, Color color);
  void drawCapsule(Vec3 center, const Quat& rotation, int axis, float radius, float height, Color color);

  unsigned program_ = 0;
  int uViewProj_ = -1, uModel_ = -1, uNormal_ = -1, uColor_ = -1, uLight_ = -1, uCamera_ = -1, uGrid_ = -1;
  Mesh cube_, sphere_, cylinder_;
  std::vector<GameObject*> bars_;
};
