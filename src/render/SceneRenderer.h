#pragma once
// The 3D part of a frame: what the scene's MeshRenderers show, as lit low-poly models
// (OpenGL 3.3 core), seen through the main camera. Every primitive is drawn with one
// instanced call, so the number of draw calls does not grow with the number of units.
#include <vector>

#include "platform/UI.h"
#include "render/Mat4.h"
#include "render/SceneList.h"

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
  const std::vector<GameObject*>& hpBars() const { return list_.hpBars(); }
  const std::vector<SceneList::UnitBar>& unitBars() const { return list_.unitBars(); }
  const std::vector<SceneList::LevelBadge>& levelBadges() const { return list_.levelBadges(); }
  // What the last draw did.
  int drawCalls() const { return drawCalls_; }
  const SceneList& lastList() const { return list_; }

  // The view-projection of a camera as this renderer draws it (engine space in, OpenGL
  // clip space out); exposed so that what is drawn and what a touch hits agree.
  static Mat4 viewProjection(const Camera& camera, float aspect);

 private:
  struct Mesh {
    unsigned vao = 0, vbo = 0, ebo = 0;
    int indexCount = 0;
  };

  void upload(Mesh& mesh, const std::vector<float>& vertices, const std::vector<unsigned>& indices);
  // Draws one batch whose instances start at byteOffset of the instance buffer.
  void drawBatch(const Mesh& mesh, size_t count, size_t byteOffset);

  struct Program {
    unsigned id = 0;
    int viewProj = -1, light = -1, camera = -1, grid = -1;
    bool build(const char* fragmentSource);
    void use(const Mat4& viewProjection, Vec3 light, Vec3 eye, float grid) const;
  };

  Program models_, ground_;
  unsigned instances_ = 0;       // the instance buffer, refilled every frame
  size_t instanceCapacity_ = 0;  // bytes
  std::vector<Mesh> meshes_;     // by mesh index (Models.h)
  std::vector<size_t> offsets_;  // each batch's place in the instance buffer this frame
  SceneList list_;
  int drawCalls_ = 0;
};
