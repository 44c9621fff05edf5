#include "render/SceneList.h"

#include <cmath>
#include <typeinfo>

#include "platform/Effects.h"
#include "platform/GameObject.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "render/Looks.h"

namespace {

// Whether an object holds a canvas. The engine's Canvas has no kind of its own, so exact
// types are compared: a failed dynamic_cast on every component costs more than it finds.
bool holdsCanvas(const GameObject& obj) {
  for (const auto& c : obj.components()) {
    const Component& component = *c;
    if (typeid(component) == typeid(Canvas)) return true;
  }
  return false;
}

// A hit-point bar: a world object whose first two children are sliders, outside any
// canvas (the interface pass draws canvases). Found from the slider on its second child.
GameObject* barOf(const Slider& slider) {
  GameObject* hp = slider.gameObject();
  GameObject* bar = hp->parent();
  if (!bar || bar->childCount() < 2 || bar->child(1) != hp || hp->getComponent<Slider>() != &slider) return nullptr;
  if (hp->destroyed() || !bar->child(0)->getComponent<Slider>() || bar->getComponent<RectTransform>()) return nullptr;
  for (const GameObject* o = bar; o; o = o->parent())
    if (holdsCanvas(*o)) return nullptr;
  return bar;
}

Vec3 absolute(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

bool isEnemyMaterial(const std::string& material) { return material.find("Enemy") != std::string::npos; }

// How far a playing effect has come, 0 to 1; below 0 when it is not playing.
float effectProgress(const GameObject& obj, double time) {
  const ParticleEffect* effect = obj.getComponent<ParticleEffect>();
  if (!effect || effect->startedAt < 0 || effect->duration <= 0) return -1;
  const double elapsed = time - effect->startedAt;
  return elapsed < 0 || elapsed >= effect->duration ? -1 : static_cast<float>(elapsed / effect->duration);
}

}  // namespace

Frustum::Frustum(const Mat4& m) {
  // Each plane is the last row of the matrix plus or minus one of the first three.
  for (int i = 0; i < 3; ++i)
    for (int sign : {1, -1}) {
      float* p = planes_[i * 2 + (sign > 0 ? 0 : 1)];
      for (int c = 0; c < 4; ++c) p[c] = m.at(3, c) + static_cast<float>(sign) * m.at(i, c);
      const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      if (len > 1e-12f)
        for (int c = 0; c < 4; ++c) p[c] /= len;
    }
}

bool Frustum::sees(Vec3 c, float r) const {
  for (const auto& p : planes_)
    if (p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3] < -r) return false;
  return true;
}

void SceneList::collect(GameObject&, const Mat4& viewProjection, double time, const Eye& eye) {
  eye_ = eye;
  models_.clear();
  ground_.clear();
  bars_.clear();
  unitBars_.clear();
  levelBadges_.clear();
  drawn_ = culled_ = 0;
  const Frustum frustum(viewProjection);
  for (MeshRenderer* mesh : MeshRenderer::active()) {
    GameObject& obj = *mesh->gameObject();
    if (mesh->enabled && !obj.destroyed()) addRenderer(obj, *mesh, frustum, time);
  }
  for (const Slider* slider : Slider::active())
    if (GameObject* bar = barOf(*slider)) bars_.push_back(bar);
}

const Model& SceneList::nearOrFar(const Model& model, const Bounds& b) const {
  if (model.far.empty() || eye_.pixelsPerUnit <= 0) return model;
  const float d = distance(eye_.position, b.centre);
  if (d > b.radius && 2 * b.radius * eye_.pixelsPerUnit / d <= kFarPixels)
    if (const Model* far = findModel(model.far)) return *far;
  return model;
}

void SceneList::addRenderer(GameObject& obj, const MeshRenderer& mesh, const Frustum& frustum, double time) {
  // Each of these walks up the tree: once each.
  const Transform& t = obj.transform;
  const Vec3 lossy = t.lossyScale();
  const Quat rotation = t.rotation();
  const Vec3 size = absolute(scale(mesh.size, lossy));
  const Vec3 centre = t.position() + rotation * scale(lossy, mesh.center);
  const bool enemy = isEnemyMaterial(mesh.material);

  if (mesh.grid > 0) {
    ground_.add(Prim::Cube, centre, rotation, size, groundColor());
    grid_ = mesh.grid;
    ++drawn_;
    return;
  }
  if (const Model* model = mesh.model.empty() ? nullptr : findModel(mesh.model)) {
    Pose pose;
    const bool standing = model->building || model->yawOnly;
    pose.origin = standing ? centre - rotation * Vec3{0, size.y / 2, 0} : centre;
    pose.rotation = rotation;
    pose.unit = size.x;
    pose.hints = &mesh.hints;
    pose.enemy = enemy;
    pose.time = time;
    pose.effect = model->effect ? effectProgress(obj, time) : -1;
    if (model->effect && pose.effect < 0) return;
    const Bounds b = modelBounds(*model, pose);
    if (!frustum.sees(b.centre, b.radius)) {
      ++culled_;
      return;
    }
    emitModel(nearOrFar(*model, b), pose, models_);
    // Buildings carry bar objects of their own; a damaged unit gets one here.
    if (model->building && mesh.hints.level > 1)
      levelBadges_.push_back({pose.origin + Vec3{0, size.y, 0}, mesh.hints.level});
    if (!model->building && mesh.hints.health < 1)
      unitBars_.push_back({pose.origin + Vec3{0, size.y * 1.1f, 0}, size.x, std::max(0.0f, mesh.hints.health)});
    ++drawn_;
    return;
  }
  // A bare primitive in its material's colour.
  if (!frustum.sees(centre, size.magnitude() / 2)) {
    ++culled_;
    return;
  }
  const Color color = warriorColor(mesh.material, enemy);
  if (mesh.mesh == "Sphere") {
    const float d = std::max(size.x, std::max(size.y, size.z));
    models_.add(Prim::Sphere, centre, Quat::identity(), {d, d, d}, color);
  } else if (mesh.mesh == "Cylinder") {
    models_.add(Prim::Cylinder, centre, rotation, size, color);
  } else if (mesh.mesh == "Capsule") {
    const float d = std::min(size.x, size.z), body = std::max(0.0f, size.y - d);
    models_.add(Prim::Cylinder, centre, rotation, {d, body, d}, color);
    for (float s : {0.5f, -0.5f})
      models_.add(Prim::Sphere, centre + rotation * Vec3{0, s * body, 0}, rotation, {d, d, d}, color);
  } else {
    models_.add(Prim::Cube, centre, rotation, size, color);
  }
  ++drawn_;
}
