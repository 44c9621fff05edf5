#include "render/SceneRenderer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <iostream>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace {

// Per vertex: position and normal. Per instance: the three rows of the placement and the
// colour. Normals are turned by the placement's columns divided by their squared length,
// which is the inverse transpose for a rotation times a scale.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aRow0;
layout(location = 3) in vec4 aRow1;
layout(location = 4) in vec4 aRow2;
layout(location = 5) in vec4 aColor;
uniform mat4 uViewProj;
out vec3 vNormal;
out vec3 vWorld;
out vec4 vColor;
void main() {
  vec4 p = vec4(aPos, 1.0);
  vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
  vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
  vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
  vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
  vNormal = c0 * (aNormal.x / max(dot(c0, c0), 1e-12)) + c1 * (aNormal.y / max(dot(c1, c1), 1e-12)) +
            c2 * (aNormal.z / max(dot(c2, c2), 1e-12));
  vWorld = world;
  vColor = aColor;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// Lambert light from above plus sky light, grid lines on the ground (cells of uGrid
// centred on its multiples), and haze far away.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec3 vNormal;
in vec3 vWorld;
in vec4 vColor;
uniform vec3 uLightDir;
uniform vec3 uCameraPos;
uniform float uGrid;
out vec4 fragColor;
const vec3 kSky = vec3(0.62, 0.77, 0.90);
void main() {
  vec3 n = normalize(vNormal);
  vec3 base = vColor.rgb;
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
  fragColor = vec4(mix(lit, kSky, haze), vColor.a);
}
)";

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

// ---------------------------------------------------------------- meshes, in the unit cube

struct MeshData {
  std::vector<float> v;
  std::vector<unsigned> idx;
  unsigned vertex(Vec3 p, Vec3 n) {
    v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    return static_cast<unsigned>(v.size() / 6 - 1);
  }
  // A flat convex face, its corners in order; the normal from the first three.
  void face(std::initializer_list<Vec3> corners) {
    const Vec3* c = corners.begin();
    const Vec3 n = cross(c[1] - c[0], c[2] - c[0]).normalized();
    const unsigned first = vertex(c[0], n);
    for (size_t i = 1; i < corners.size(); ++i) vertex(c[i], n);
    for (unsigned i = 1; i + 1 < corners.size(); ++i) idx.insert(idx.end(), {first, first + i, first + i + 1});
  }
};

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

Vec3 ring(int i, float y) {
  const float a = 2 * kPi * static_cast<float>(i) / kSlices;
  return {0.5f * std::cos(a), y, 0.5f * std::sin(a)};
}

void capMeshes(MeshData& m, float y, bool up) {
  const Vec3 n{0, up ? 1.0f : -1.0f, 0};
  const unsigned centre = m.vertex({0, y, 0}, n);
  for (int i = 0; i <= kSlices; ++i) m.vertex(ring(i, y), n);
  for (unsigned i = 0; i < kSlices; ++i) m.idx.insert(m.idx.end(), {centre, centre + 1 + i, centre + 2 + i});
}

void cylinderMesh(MeshData& m) {
  for (int i = 0; i <= kSlices; ++i) {
    const Vec3 n = ring(i, 0) * 2;
    m.vertex(ring(i, -0.5f), n);
    m.vertex(ring(i, 0.5f), n);
  }
  for (unsigned i = 0; i < kSlices; ++i) {
    const unsigned a = 2 * i;
    m.idx.insert(m.idx.end(), {a, a + 1, a + 2, a + 2, a + 1, a + 3});
  }
  capMeshes(m, -0.5f, false);
  capMeshes(m, 0.5f, true);
}

void coneMesh(MeshData& m) {
  for (int i = 0; i < kSlices; ++i) {
    const Vec3 a = ring(i, -0.5f), b = ring(i + 1, -0.5f);
    m.face({a, {0, 0.5f, 0}, b});
  }
  capMeshes(m, -0.5f, false);
}

void sphereMesh(MeshData& m) {
  constexpr int kStacks = 5;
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
      const unsigned a = static_cast<unsigned>(s * (kSlices + 1) + l), b = a + kSlices + 1;
      m.idx.insert(m.idx.end(), {a, b, a + 1, a + 1, b, b + 1});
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

SceneRenderer::~SceneRenderer() {
  for (Mesh& m : meshes_) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
  }
  if (instances_) glDeleteBuffers(1, &instances_);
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
  uLight_ = glGetUniformLocation(program_, "uLightDir");
  uCamera_ = glGetUniformLocation(program_, "uCameraPos");
  uGrid_ = glGetUniformLocation(program_, "uGrid");

  glGenBuffers(1, &instances_);
  void (*const makers[kPrimCount])(MeshData&) = {cubeMesh, cylinderMesh, sphereMesh, coneMesh, prismMesh, pyramidMesh};
  for (size_t i = 0; i < kPrimCount; ++i) {
    MeshData data;
    makers[i](data);
    upload(meshes_[i], data.v, data.idx);
  }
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
  for (GLuint a = 2; a <= 5; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
  glBindVertexArray(0);
  mesh.indexCount = static_cast<int>(indices.size());
}

Mat4 SceneRenderer::viewProjection(const Camera& camera, float aspect) {
  const Transform& t = camera.transform();
  return Mat4::perspective(camera.fieldOfView, aspect, camera.nearClipPlane, camera.farClipPlane) *
         Mat4::view(t.position(), t.rotation());
}

void SceneRenderer::drawBatch(const Mesh& mesh, size_t count, size_t byteOffset) {
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, instances_);
  for (GLuint a = 0; a < 4; ++a)
    glVertexAttribPointer(2 + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<void*>(byteOffset + a * 4 * sizeof(float)));
  glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr, static_cast<GLsizei>(count));
  ++drawCalls_;
}

void SceneRenderer::draw(World& world, double time) {
  drawCalls_ = 0;
  const Camera* camera = Camera::main();
  if (!camera || !program_) {
    list_.collect(world.root(), Mat4{}, time);
    return;
  }
  const float aspect = static_cast<float>(Screen::width) / static_cast<float>(Screen::height);
  const Mat4 viewProj = viewProjection(*camera, aspect);
  list_.collect(world.root(), viewProj, time);

  // One upload of every batch, the ground's last.
  const DrawList& models = list_.models();
  const DrawList& ground = list_.ground();
  const size_t total = models.instanceCount() + ground.instanceCount();
  if (total == 0) return;
  const size_t bytes = total * sizeof(Instance);
  glBindBuffer(GL_ARRAY_BUFFER, instances_);
  if (bytes > instanceCapacity_) instanceCapacity_ = bytes + bytes / 2;
  // A fresh store each frame: the driver need not wait for the last frame's draws.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr, GL_STREAM_DRAW);
  std::array<size_t, kPrimCount> offsets{};
  size_t at = 0;
  for (size_t i = 0; i < kPrimCount; ++i) {
    const auto& batch = models.batch(static_cast<Prim>(i));
    offsets[i] = at;
    if (!batch.empty())
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(batch.size() * sizeof(Instance)),
                      batch.data());
    at += batch.size() * sizeof(Instance);
  }
  const auto& groundBatch = ground.batch(Prim::Cube);
  const size_t groundAt = at;
  if (!groundBatch.empty())
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at),
                    static_cast<GLsizeiptr>(groundBatch.size() * sizeof(Instance)), groundBatch.data());

  const Vec3 eye = camera->transform().position();
  const Vec3 light = kLight.normalized();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glUseProgram(program_);
  glUniformMatrix4fv(uViewProj_, 1, GL_FALSE, viewProj.m);
  glUniform3f(uLight_, light.x, light.y, light.z);
  glUniform3f(uCamera_, eye.x, eye.y, eye.z);
  glUniform1f(uGrid_, 0);
  for (size_t i = 0; i < kPrimCount; ++i) {
    const size_t n = models.batch(static_cast<Prim>(i)).size();
    if (n) drawBatch(meshes_[i], n, offsets[i]);
  }
  if (!groundBatch.empty()) {
    glUniform1f(uGrid_, list_.groundGrid());
    drawBatch(meshes_[static_cast<size_t>(Prim::Cube)], groundBatch.size(), groundAt);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
}
