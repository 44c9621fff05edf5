#include "render/SceneRenderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "army/Arrow.h"
#include "army/CannonBall.h"
#include "army/Rocket.h"
#include "base/BuildingsMain.h"
#include "content/BaseContent.h"
#include "core/Building.h"
#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/World.h"
#include "render/Looks.h"

namespace {

constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
uniform mat4 uViewProj;
uniform mat4 uModel;
uniform mat3 uNormalMat;
out vec3 vNormal;
out vec3 vWorld;
void main() {
  vec4 world = uModel * vec4(aPos, 1.0);
  vWorld = world.xyz;
  vNormal = uNormalMat * aNormal;
  gl_Position = uViewProj * world;
}
)";

// Lambert light from above plus sky light, grid lines on the ground (cells of uGrid
// centred on its multiples), and haze far away.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
uniform vec4 uColor;
uniform vec3 uLightDir;
uniform vec3 uCameraPos;
uniform float uGrid;
out vec4 fragColor;
const vec3 kSky = vec3(0.62, 0.77, 0.90);
void main() {
  vec3 n = normalize(vNormal);
  vec3 base = uColor.rgb;
  if (uGrid > 0.0) {
    vec2 cell = vWorld.xz / uGrid;
    vec2 toLine = abs(fract(cell) - 0.5) * uGrid;
    vec2 width = fwidth(vWorld.xz) * 1.2;
    vec2 line = 1.0 - smoothstep(vec2(0.0), width + 0.03, toLine);
    float fade = 1.0 - smoothstep(0.15, 0.6, max(width.x, width.y));
    base *= 1.0 - 0.22 * max(line.x, line.y) * fade;
  }
  float diffuse = max(dot(n, uLightDir), 0.0);
  float sky = 0.5 + 0.5 * n.y;
  vec3 lit = base * (0.30 + 0.25 * sky + 0.60 * diffuse);
  float haze = smoothstep(70.0, 190.0, distance(vWorld, uCameraPos));
  fragColor = vec4(mix(lit, kSky, haze), uColor.a);
}
)";

constexpr Color kTurret{0.22f, 0.24f, 0.26f, 1};
constexpr Color kNeutral{0.6f, 0.6f, 0.6f, 1};
constexpr Color kShell{0.18f, 0.18f, 0.20f, 1};
constexpr Color kArrow{0.86f, 0.76f, 0.50f, 1};
constexpr Color kRocket{1.0f, 0.52f, 0.15f, 1};
// Towards the light, engine space: high, a little to the right and from the camera's
// side, so that the faces the camera sees are lit.
constexpr Vec3 kLight{0.3f, 1.0f, -0.8f};

unsigned compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::cerr << "kestrune: a shader did not compile: " << log << "\n";
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

void addVertex(std::vector<float>& v, Vec3 p, Vec3 n) {
  v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
}

// A unit cube centred on the origin.
void cubeMesh(std::vector<float>& v, std::vector<unsigned>& idx) {
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {
    const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 w = cross(n, u);
    const unsigned first = static_cast<unsigned>(v.size() / 6);
    for (int i = 0; i < 4; ++i) {
      const float su = (i == 1 || i == 2) ? 0.5f : -0.5f, sw = (i >= 2) ? 0.5f : -0.5f;
      addVertex(v, n * 0.5f + u * su + w * sw, n);
    }
    idx.insert(idx.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
  }
}

// A sphere of radius 0.5.
void sphereMesh(std::vector<float>& v, std::vector<unsigned>& idx) {
  constexpr int kStacks = 14, kSlices = 24;
  for (int s = 0; s <= kStacks; ++s) {
    const float phi = kPi * static_cast<float>(s) / kStacks;
    for (int l = 0; l <= kSlices; ++l) {
      const float theta = 2 * kPi * static_cast<float>(l) / kSlices;
      const Vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
      addVertex(v, n * 0.5f, n);
    }
  }
  for (int s = 0; s < kStacks; ++s)
    for (int l = 0; l < kSlices; ++l) {
      const unsigned a = static_cast<unsigned>(s * (kSlices + 1) + l), b = a + kSlices + 1;
      idx.insert(idx.end(), {a, b, a + 1, a + 1, b, b + 1});
    }
}

// A cylinder of radius 0.5 and height 1 along y, centred on the origin, with caps.
void cylinderMesh(std::vector<float>& v, std::vector<unsigned>& idx) {
  constexpr int kSlices = 24;
  for (int l = 0; l <= kSlices; ++l) {
    const float theta = 2 * kPi * static_cast<float>(l) / kSlices;
    const Vec3 n{std::cos(theta), 0, std::sin(theta)};
    addVertex(v, n * 0.5f + Vec3{0, -0.5f, 0}, n);
    addVertex(v, n * 0.5f + Vec3{0, 0.5f, 0}, n);
  }
  for (unsigned l = 0; l < kSlices; ++l) {
    const unsigned a = 2 * l;
    idx.insert(idx.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
  }
  for (float y : {-0.5f, 0.5f}) {
    const Vec3 n{0, y > 0 ? 1.0f : -1.0f, 0};
    const unsigned centre = static_cast<unsigned>(v.size() / 6);
    addVertex(v, {0, y, 0}, n);
    for (int l = 0; l <= kSlices; ++l) {
      const float theta = 2 * kPi * static_cast<float>(l) / kSlices;
      addVertex(v, {0.5f * std::cos(theta), y, 0.5f * std::sin(theta)}, n);
    }
    for (unsigned l = 0; l < kSlices; ++l) idx.insert(idx.end(), {centre, centre + 1 + l, centre + 2 + l});
  }
}

template <class T>
T* enabledComponent(const GameObject& obj) {
  for (const auto& c : obj.components())
    if (auto* t = dynamic_cast<T*>(c.get()); t && t->enabled) return t;
  return nullptr;
}

Collider* solidCollider(const GameObject& obj) {
  for (const auto& c : obj.components())
    if (auto* col = dynamic_cast<Collider*>(c.get()); col && col->enabled && !col->isTrigger) return col;
  return nullptr;
}

// A hit-point bar: a world object whose first two children are sliders, outside any canvas.
bool isHpBar(const GameObject& obj) {
  if (obj.childCount() < 2 || obj.getComponent<RectTransform>()) return false;
  return obj.child(0)->getComponent<Slider>() && obj.child(1)->getComponent<Slider>();
}

Color brighten(Color c, float t) { return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t, c.a}; }

float maxOf(float a, float b) { return std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b); }

}  // namespace

SceneRenderer::~SceneRenderer() {
  for (Mesh* m : {&cube_, &sphere_, &cylinder_}) {
    if (m->vao) glDeleteVertexArrays(1, &m->vao);
    if (m->vbo) glDeleteBuffers(1, &m->vbo);
    if (m->ebo) glDeleteBuffers(1, &m->ebo);
  }
  if (program_) glDeleteProgram(program_);
}

bool SceneRenderer::init() {
  const unsigned vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
  if (!vs || !fs) return false;
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(program_, sizeof log, nullptr, log);
    std::cerr << "kestrune: the scene shader did not link: " << log << "\n";
    return false;
  }
  uViewProj_ = glGetUniformLocation(program_, "uViewProj");
  uModel_ = glGetUniformLocation(program_, "uModel");
  uNormal_ = glGetUniformLocation(program_, "uNormalMat");
  uColor_ = glGetUniformLocation(program_, "uColor");
  uLight_ = glGetUniformLocation(program_, "uLightDir");
  uCamera_ = glGetUniformLocation(program_, "uCameraPos");
  uGrid_ = glGetUniformLocation(program_, "uGrid");

  std::vector<float> v;
  std::vector<unsigned> idx;
  cubeMesh(v, idx);
  upload(cube_, v, idx);
  v.clear();
  idx.clear();
  sphereMesh(v, idx);
  upload(sphere_, v, idx);
  v.clear();
  idx.clear();
  cylinderMesh(v, idx);
  upload(cylinder_, v, idx);
  return glGetError() == GL_NO_ERROR;
}

void SceneRenderer::upload(Mesh& mesh, const std::vector<float>& vertices, const std::vector<unsigned>& indices) {
  glGenVertexArrays(1, &mesh.vao);
  glGenBuffers(1, &mesh.vbo);
  glGenBuffers(1, &mesh.ebo);
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(),
               GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
  glBindVertexArray(0);
  mesh.indexCount = static_cast<int>(indices.size());
}

Mat4 SceneRenderer::viewProjection(const Camera& camera, float aspect) {
  const Transform& t = camera.transform();
  return Mat4::perspective(camera.fieldOfView, aspect, camera.nearClipPlane, camera.farClipPlane) *
         Mat4::view(t.position(), t.rotation());
}

void SceneRenderer::draw(World& world, double time) {
  bars_.clear();
  const Camera* camera = Camera::main();
  if (!camera || !program_) return;
  const float aspect = static_cast<float>(Screen::width) / static_cast<float>(Screen::height);
  const Mat4 viewProj = viewProjection(*camera, aspect);
  const Vec3 eye = camera->transform().position();
  const Vec3 light = kLight.normalized();

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // The z flip turns the winding over; the shapes are closed, so no culling is needed.
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(program_);
  glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, viewProj.m);
  glUniform3f(uLight_, light.x, light.y, light.z);
  glUniform3f(uCamera_, eye.x, eye.y, eye.z);

  GameObject& root = world.root();
  for (size_t i = 0; i < root.childCount(); ++i) {
    GameObject& top = *root.child(i);
    const Side side = top.name == sides::kOwn ? Side::Own : top.name == sides::kEnemy ? Side::Enemy : Side::Neutral;
    visit(top, side, time);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
}

void SceneRenderer::visit(GameObject& obj, Side side, double time) {
  if (!obj.activeInHierarchy() || obj.destroyed()) return;
  if (obj.getComponent<Canvas>()) return;  // the interface pass draws canvases
  if (isHpBar(obj)) {
    bars_.push_back(&obj);
    return;
  }
  drawObject(obj, side, time);
  for (size_t i = 0; i < obj.childCount(); ++i) visit(*obj.child(i), side, time);
}

void SceneRenderer::drawObject(GameObject& obj, Side side, double time) {
  if (obj.getComponent<Building>()) return drawBuilding(obj, side, time);
  if (obj.getComponent<NavAgent>()) return drawWarrior(obj, side);
  const Transform& t = obj.transform;
  if (MeshRenderer* mesh = enabledComponent<MeshRenderer>(obj)) {
    Color color = kNeutral;
    if (obj.getComponent<CannonBall>()) color = kShell;
    else if (obj.getComponent<Arrow>()) color = kArrow;
    else if (obj.getComponent<Rocket>()) color = kRocket;
    else if (!mesh->material.empty()) color = warriorColor(mesh->material, side == Side::Enemy);
    const Collider* shape = enabledComponent<Collider>(obj);
    if (auto* sphere = dynamic_cast<const SphereCollider*>(shape)) {
      const Vec3 s = t.lossyScale();
      drawSphere(shape->worldCenter(), sphere->radius * maxOf(maxOf(s.x, s.y), s.z), color);
    } else if (mesh->mesh == "Sphere") {
      drawSphere(t.position(), t.lossyScale().x, color);
    } else {
      drawBox(t.position(), t.rotation(), t.lossyScale(), color);
    }
    return;
  }
  Collider* solid = solidCollider(obj);
  if (!solid) return;
  const bool ground = obj.layer == kGroundLayer;
  const Vec3 s = t.lossyScale();
  if (auto* box = dynamic_cast<BoxCollider*>(solid)) {
    drawBox(solid->worldCenter(), t.rotation(), scale(box->size, s), ground ? groundColor() : kNeutral,
            ground && BuildingsMain::BM ? BuildingsMain::BM->celSize : 0);
  } else if (auto* sphere = dynamic_cast<SphereCollider*>(solid)) {
    drawSphere(solid->worldCenter(), sphere->radius * maxOf(maxOf(s.x, s.y), s.z), kNeutral);
  } else if (auto* capsule = dynamic_cast<CapsuleCollider*>(solid)) {
    drawCapsule(solid->worldCenter(), t.rotation(), capsule->direction, capsule->radius, capsule->height, kNeutral);
  }
}

void SceneRenderer::drawBuilding(GameObject& obj, Side side, double time) {
  const Building* building = obj.getComponent<Building>();
  const BoxCollider* box = obj.getComponent<BoxCollider>();
  if (!box) return;
  const Transform& t = obj.transform;
  const Vec3 size = scale(box->size, t.lossyScale());
  Color color = buildingColor(building->id, side == Side::Enemy || building->enemy);
  // The building being placed pulses, so the player sees what the finger moves.
  const BuildingsMain* bm = BuildingsMain::BM;
  if (bm && bm->buildingMove && bm->selectBuilding.get() == &obj)
    color = brighten(color, 0.2f + 0.15f * static_cast<float>(std::sin(time * 6.0)));
  const Vec3 centre = box->worldCenter();
  const Quat rot = t.rotation();
  drawBox(centre, rot, size, color);
  // A darker plinth marks the footprint on the grid.
  drawBox(centre + rot * Vec3{0, -size.y / 2, 0}, rot, {size.x * 1.12f, 0.1f, size.z * 1.12f},
          {color.r * 0.55f, color.g * 0.55f, color.b * 0.55f, 1});
  // Towers: a turret on the roof with its barrel along the launch point's forward.
  if (const GameObject* tower = obj.find("Tower")) {
    const Vec3 top = centre + rot * Vec3{0, size.y / 2, 0};
    const float radius = 0.32f * std::min(size.x, size.z);
    drawSphere(top, radius, kTurret);
    const GameObject* gun = obj.find("Tower/Base/GunPoint");
    Vec3 dir = (gun ? gun->transform.forward() : tower->transform.forward());
    dir.y = 0;
    dir = dir.sqrMagnitude() > 1e-6f ? dir.normalized() : rot * Vec3::forward();
    const float length = radius * 2.6f;
    drawBox(top + dir * (length * 0.5f), Quat::lookRotation(dir), {radius * 0.55f, radius * 0.55f, length}, kTurret);
  }
}

void SceneRenderer::drawWarrior(GameObject& obj, Side side) {
  const CapsuleCollider* body = enabledComponent<CapsuleCollider>(obj);
  const Transform& t = obj.transform;
  const MeshRenderer* mesh = obj.getComponent<MeshRenderer>();
  const Color color = warriorColor(mesh ? std::string_view(mesh->material) : std::string_view{}, side == Side::Enemy);
  const Vec3 s = t.lossyScale();
  float radius = 0.35f, height = 1.6f;
  int axis = 1;
  Vec3 centre = t.position();
  if (body) {
    axis = body->direction;
    const float across = axis == 0 ? maxOf(s.y, s.z) : axis == 1 ? maxOf(s.x, s.z) : maxOf(s.x, s.y);
    radius = body->radius * across;
    height = body->height * (axis == 0 ? std::fabs(s.x) : axis == 1 ? std::fabs(s.y) : std::fabs(s.z));
    centre = body->worldCenter();
  }
  const Quat rot = t.rotation();
  drawCapsule(centre, rot, axis, radius, height, color);
  // A visor shows where the unit faces.
  Vec3 forward = rot * Vec3::forward();
  drawBox(centre + rot * Vec3{0, height * 0.25f, radius * 0.8f}, Quat::lookRotation(forward),
          {radius * 1.1f, radius * 0.35f, radius * 0.5f}, {0.12f, 0.12f, 0.14f, 1});
}

void SceneRenderer::drawShape(const Mesh& mesh, const Mat4& model, const Quat& rotation, Vec3 s, Color color,
                              float grid) {
  const Mat3 normal = Mat3::normalMatrix(rotation, s);
  glUniformMatrix4fv(uModel_, 1, GL_FALSE, model.m);
  glUniformMatrix3fv(uNormal_, 1, GL_FALSE, normal.m);
  glUniform4f(uColor_, color.r, color.g, color.b, color.a);
  glUniform1f(uGrid_, grid);
  glBindVertexArray(mesh.vao);
  glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
}

void SceneRenderer::drawBox(Vec3 center, const Quat& rotation, Vec3 size, Color color, float grid) {
  drawShape(cube_, Mat4::trs(center, rotation, size), rotation, size, color, grid);
}

void SceneRenderer::drawSphere(Vec3 center, float radius, Color color) {
  const Vec3 d{radius * 2, radius * 2, radius * 2};
  drawShape(sphere_, Mat4::trs(center, Quat::identity(), d), Quat::identity(), d, color);
}

void SceneRenderer::drawCapsule(Vec3 center, const Quat& rotation, int axis, float radius, float height, Color color) {
  // The unit meshes stand along y; turn them onto the capsule's axis.
  Quat onAxis = Quat::identity();
  if (axis == 0) onAxis = Quat::angleAxis(-90, Vec3::forward());
  else if (axis == 2) onAxis = Quat::angleAxis(90, Vec3::right());
  const Quat rot = rotation * onAxis;
  const float body = std::max(0.0f, height - 2 * radius);
  const Vec3 s{radius * 2, body, radius * 2};
  if (body > 0) drawShape(cylinder_, Mat4::trs(center, rot, s), rot, s, color);
  const Vec3 up = rot * Vec3{0, body / 2, 0};
  drawSphere(center + up, radius, color);
  drawSphere(center - up, radius, color);
}
