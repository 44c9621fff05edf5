#include "render/SceneRenderer.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <iostream>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/World.h"
#include "render/Meshes.h"

namespace {

// Per vertex: position, normal and paint (alpha 0: the instance's colour). Per instance:
// the three rows of the placement, and the colour with its glow in alpha. Normals are
// turned by the placement's columns divided by their squared length, which is the inverse
// transpose for a rotation times a scale. The faces are flat, so the light is worked out
// per vertex, and so is the haze on the models: a software rasteriser then only blends
// colours.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aRow0;
layout(location = 3) in vec4 aRow1;
layout(location = 4) in vec4 aRow2;
layout(location = 5) in vec4 aColor;
layout(location = 6) in vec4 aPaint;
uniform mat4 uViewProj;
uniform vec3 uLightDir;
uniform vec3 uCameraPos;
out vec3 vWorld;
out vec3 vLit;
out vec3 vColor;
const vec3 kSky = vec3(0.62, 0.77, 0.90);
void main() {
  vec4 p = vec4(aPos, 1.0);
  vec3 world = vec3(dot(aRow0, p), dot(aRow1, p), dot(aRow2, p));
  vec3 c0 = vec3(aRow0.x, aRow1.x, aRow2.x);
  vec3 c1 = vec3(aRow0.y, aRow1.y, aRow2.y);
  vec3 c2 = vec3(aRow0.z, aRow1.z, aRow2.z);
  vec3 n = normalize(c0 * (aNormal.x / max(dot(c0, c0), 1e-12)) + c1 * (aNormal.y / max(dot(c1, c1), 1e-12)) +
                     c2 * (aNormal.z / max(dot(c2, c2), 1e-12)));
  vec3 base = mix(aPaint.a > 0.5 ? aPaint.rgb : aColor.rgb, vec3(1.0), aColor.a);
  float diffuse = max(dot(n, uLightDir), 0.0);
  float sky = 0.5 + 0.5 * n.y;
  vLit = base * (0.30 + 0.25 * sky + 0.60 * diffuse);
  vColor = mix(vLit, kSky, smoothstep(70.0, 190.0, distance(world, uCameraPos)));
  vWorld = world;
  gl_Position = uViewProj * vec4(world, 1.0);
}
)";

// The models: the colour as the vertices give it (the linker drops what this leaves unused).
constexpr const char* kModelFragmentShader = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

// The ground is one big box: grid lines (cells of uGrid centred on its multiples) and
// haze worked out for each of its pixels.
constexpr const char* kGroundFragmentShader = R"(#version 330 core
in vec3 vWorld;
in vec3 vLit;
uniform float uGrid;
uniform vec3 uCameraPos;
out vec4 fragColor;
const vec3 kSky = vec3(0.62, 0.77, 0.90);
void main() {
  vec3 lit = vLit;
  vec2 cell = vWorld.xz / uGrid;
  vec2 toLine = abs(fract(cell) - 0.5) * uGrid;
  vec2 width = fwidth(vWorld.xz) * 1.2;
  vec2 line = 1.0 - smoothstep(vec2(0.0), width + 0.03, toLine);
  float fade = 1.0 - smoothstep(0.15, 0.6, max(width.x, width.y));
  lit *= 1.0 - 0.22 * max(line.x, line.y) * fade;
  fragColor = vec4(mix(lit, kSky, smoothstep(70.0, 190.0, distance(vWorld, uCameraPos))), 1.0);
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

}  // namespace

SceneRenderer::~SceneRenderer() {
  for (Mesh& m : meshes_) {
    if (m.vao) glDeleteVertexArrays(1, &m.vao);
    if (m.vbo) glDeleteBuffers(1, &m.vbo);
    if (m.ebo) glDeleteBuffers(1, &m.ebo);
  }
  if (instances_) glDeleteBuffers(1, &instances_);
  for (const Program* p : {&models_, &ground_})
    if (p->id) glDeleteProgram(p->id);
}

bool SceneRenderer::Program::build(const char* fragmentSource) {
  const unsigned vs = compile(GL_VERTEX_SHADER, kVertexShader), fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  if (!vs || !fs) return false;
  id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    glGetProgramInfoLog(id, sizeof log, nullptr, log);
    std::cerr << "kestrune: the scene shader did not link: " << log << "\n";
    return false;
  }
  viewProj = glGetUniformLocation(id, "uViewProj");
  light = glGetUniformLocation(id, "uLightDir");
  camera = glGetUniformLocation(id, "uCameraPos");
  grid = glGetUniformLocation(id, "uGrid");
  return true;
}

void SceneRenderer::Program::use(const Mat4& vp, Vec3 lightDir, Vec3 eye, float gridSize) const {
  glUseProgram(id);
  glUniformMatrix4fv(viewProj, 1, GL_FALSE, vp.m);
  glUniform3f(light, lightDir.x, lightDir.y, lightDir.z);
  glUniform3f(camera, eye.x, eye.y, eye.z);
  if (grid >= 0) glUniform1f(grid, gridSize);
}

bool SceneRenderer::init() {
  if (!models_.build(kModelFragmentShader) || !ground_.build(kGroundFragmentShader)) return false;
  glGenBuffers(1, &instances_);
  meshes_.resize(meshCount());
  for (size_t i = 0; i < kPrimCount; ++i) {
    const MeshData data = primitiveMesh(static_cast<Prim>(i));
    upload(meshes_[i], data.v, data.idx);
  }
  for (const Model& model : allModels())
    for (size_t g = 0; g < model.groups.size(); ++g)
      for (bool enemy : {false, true}) {
        const int index = enemy ? model.groups[g].meshEnemy : model.groups[g].mesh;
        if (index < 0) continue;
        const MeshData data = bakedMesh(model, g, enemy);
        upload(meshes_[static_cast<size_t>(index)], data.v, data.idx);
      }
  for (const Model& model : allModels())
    for (int pose = 0; model.poseMesh >= 0 && pose < kPoses; ++pose) {
      const MeshData data = posedMesh(model, poseStride(pose));
      upload(meshes_[static_cast<size_t>(model.poseMesh + pose)], data.v, data.idx);
    }
  return glGetError() == GL_NO_ERROR;
}

void SceneRenderer::upload(Mesh& mesh, const std::vector<float>& vertices, const std::vector<unsigned>& indices) {
  glGenVertexArrays(1, &mesh.vao);
  glGenBuffers(1, &mesh.vbo);
  glGenBuffers(1, &mesh.ebo);
  glBindVertexArray(mesh.vao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
               GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.ebo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(unsigned)), indices.data(),
               GL_STATIC_DRAW);
  constexpr GLsizei stride = MeshData::kFloatsPerVertex * sizeof(float);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(6);
  glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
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
  if (!camera || !models_.id) {
    list_.collect(world.root(), Mat4{}, time);
    return;
  }
  const float aspect = static_cast<float>(Screen::width) / static_cast<float>(Screen::height);
  const Mat4 viewProj = viewProjection(*camera, aspect);
  ViewEye seen;
  seen.position = camera->transform().position();
  seen.pixelsPerUnit = static_cast<float>(Screen::height) * 0.5f / std::tan(camera->fieldOfView * 0.5f * kDeg2Rad);
  list_.collect(world.root(), viewProj, time, seen);

  // One upload of every batch, the ground's last.
  const DrawList& models = list_.models();
  const DrawList& ground = list_.ground();
  const size_t total = models.instanceCount() + ground.instanceCount();
  if (total == 0) return;
  const size_t bytes = total * sizeof(Instance);
  glBindBuffer(GL_ARRAY_BUFFER, instances_);
  // The store only grows: a new one every frame costs a software driver fresh pages.
  if (bytes > instanceCapacity_) {
    instanceCapacity_ = bytes + bytes / 2;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(instanceCapacity_), nullptr, GL_STREAM_DRAW);
  }
  offsets_.resize(meshes_.size());
  size_t at = 0;
  for (size_t i = 0; i < meshes_.size(); ++i) {
    const auto& batch = models.batch(i);
    offsets_[i] = at;
    if (!batch.empty())
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(at),
                      static_cast<GLsizeiptr>(batch.size() * sizeof(Instance)), batch.data());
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
  // The meshes are closed and wind outwards; the view's flip of z makes that clockwise
  // on the screen. Culling the far sides halves what the rasteriser sets up.
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glFrontFace(GL_CW);
  glDisable(GL_BLEND);
  models_.use(viewProj, light, eye, 0);
  for (size_t i = 0; i < meshes_.size(); ++i) {
    const size_t n = models.batch(i).size();
    if (n) drawBatch(meshes_[i], n, offsets_[i]);
  }
  if (!groundBatch.empty()) {
    ground_.use(viewProj, light, eye, list_.groundGrid() > 0 ? list_.groundGrid() : 1);
    drawBatch(meshes_[static_cast<size_t>(Prim::Cube)], groundBatch.size(), groundAt);
  }
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  glDisable(GL_DEPTH_TEST);
}
