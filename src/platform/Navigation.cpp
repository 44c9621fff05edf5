#include "platform/Navigation.h"

#include <DetourCommon.h>
#include <DetourCrowd.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/NavigationField.h"
#include "platform/NavigationSteering.h"

namespace {

// An agent this close to the end of its path has arrived; the crowd slows agents down
// towards the end and would otherwise creep on for a long time.
constexpr float kArrivalTolerance = 0.05f;
// A horizontal gap this large between the object and where the agent last put it means
// code moved the object.
constexpr float kMovedByCode = 1e-3f;
constexpr float kMinRadius = 0.05f;
// Obstacle avoidance keeps an agent a radius away from the mesh's edges, so a point on an
// edge cannot be reached: an agent that has stalled within a radius of its end arrived.
constexpr float kStallSpeed = 0.1f;  // of its speed
constexpr float kStallTime = 0.25f;

float nonNegative(float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; }

Vec3 vec(const float* p) { return {p[0], p[1], p[2]}; }

float flatDistance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void validate(const NavFieldSettings& s) {
  auto require = [](bool ok, const char* what) {
    if (!ok) throw std::invalid_argument(std::string("navigation settings: ") + what);
  };
  require(std::isfinite(s.min.x) && std::isfinite(s.min.y) && std::isfinite(s.max.x) && std::isfinite(s.max.y) &&
              std::isfinite(s.groundY),
          "field bounds must be finite");
  require(s.max.x > s.min.x && s.max.y > s.min.y, "field max must exceed min");
  require(s.cellSize >= 0.05f && s.cellSize <= 5.0f, "cellSize out of range");
  require(s.cellHeight >= 0.05f && s.cellHeight <= 1.0f, "cellHeight out of range");
  require(s.tileCells >= 16 && s.tileCells <= 255, "tileCells must be 16..255");
  require(s.agentRadius >= 0 && s.agentRadius <= 10, "agentRadius out of range");
  require(s.agentHeight > 0 && s.agentHeight <= 20, "agentHeight out of range");
  require(s.maxObstacles >= 1 && s.maxObstacles <= 65535, "maxObstacles must be 1..65535");
  require(s.maxTileRebuildsPerFrame >= 1, "maxTileRebuildsPerFrame must be positive");
  require(s.maxAgents >= 1 && s.maxAgents <= 65535, "maxAgents must be 1..65535");
  require(s.maxAgentRadius >= kMinRadius && s.maxAgentRadius <= 10, "maxAgentRadius out of range");
  require(s.separationWeight >= 0 && std::isfinite(s.separationWeight), "separationWeight out of range");
  require(s.snapDistance >= 0 && std::isfinite(s.snapDistance), "snapDistance out of range");
  require(s.largeCrowd >= 1, "largeCrowd must be positive");
}

// The crowd's avoidance slots for the three qualities; cheaper ones sample fewer
// velocities around the desired one.
void setAvoidanceQualities(dtCrowd& crowd) {
  struct Quality {
    unsigned char divs, rings, depth;
  };
  const Quality qualities[] = {{5, 2, 1}, {5, 2, 2}, {7, 3, 3}};
  for (int i = 0; i < 3; ++i) {
    dtObstacleAvoidanceParams p = *crowd.getObstacleAvoidanceParams(i);
    p.velBias = 0.5f;
    p.adaptiveDivs = qualities[i].divs;
    p.adaptiveRings = qualities[i].rings;
    p.adaptiveDepth = qualities[i].depth;
    crowd.setObstacleAvoidanceParams(i, &p);
  }
}

}  // namespace

// ---------------------------------------------------------------- system

NavMeshSystem::NavMeshSystem(const NavFieldSettings& settings) : settings_(settings) {
  validate(settings_);
  field_ = std::make_unique<NavField>(settings_);
  crowdCapacity_ = std::min({settings_.maxAgents, kFirstCrowdSize, kLargestCrowd});
  crowd_ = makeCrowd(crowdCapacity_);
  if (!crowd_) throw std::runtime_error("navigation: crowd init");
  freeSlots_ = crowdCapacity_;
  agents_.reserve(static_cast<size_t>(crowdCapacity_));
}

dtCrowd* NavMeshSystem::makeCrowd(int capacity) const {
  dtCrowd* crowd = dtAllocCrowd();
  if (!crowd || !crowd->init(capacity, settings_.maxAgentRadius, field_->mesh())) {
    dtFreeCrowd(crowd);
    return nullptr;
  }
  dtQueryFilter* filter = crowd->getEditableFilter(0);
  filter->setIncludeFlags(NavField::kWalkFlag);
  filter->setExcludeFlags(0);
  setAvoidanceQualities(*crowd);
  return crowd;
}

// A full crowd is replaced by one twice its size (up to maxAgents), and the agents it
// held join the new one where they stand, keeping their walks.
bool NavMeshSystem::growCrowd() {
  const int capacity = std::min({crowdCapacity_ * 2, settings_.maxAgents, kLargestCrowd});
  if (capacity <= crowdCapacity_) return false;
  dtCrowd* bigger = makeCrowd(capacity);
  if (!bigger) return false;
  dtCrowd* old = crowd_;
  crowd_ = bigger;
  freeSlots_ = capacity;
  crowdCapacity_ = capacity;
  for (NavAgent* a : agents_) {
    const bool held = a->link_.crowdIndex >= 0;
    a->link_.crowdIndex = -1;
    if (held) place(*a, a->transform().position());
  }
  dtFreeCrowd(old);
  return true;
}

NavMeshSystem::~NavMeshSystem() {
  for (NavAgent* a : agents_) {
    a->link_.system = nullptr;
    a->link_.crowdIndex = -1;
  }
  steering_.reset();
  dtFreeCrowd(crowd_);  // before the mesh it walks on
  field_.reset();
}

void NavMeshSystem::run(World&, float dt) {
  field_->update(settings_.maxTileRebuildsPerFrame);
  chooseSteering();
  steered_.clear();
  const int capacity = crowdCapacity_;
  const size_t n = agents_.size();
  walks_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    NavAgent* a = agents_[i];
    walks_[i] = readAgent(*a);
    if (walks_[i] && steering_ && a->isOnNavMesh()) steered_.push_back(a->link_.crowdIndex);
  }
  if (crowdCapacity_ != capacity) {  // the crowd grew: every agent has a new slot
    steered_.clear();
    for (size_t i = 0; i < n; ++i)
      if (walks_[i] && agents_[i]->isOnNavMesh()) steered_.push_back(agents_[i]->link_.crowdIndex);
  }
  if (!(dt > 0 && std::isfinite(dt))) {
    writeAgents(0);
    return;
  }
  if (!steering_) {
    crowd_->update(dt, nullptr);
    writeAgents(dt);
    return;
  }
  // A large crowd steps every other frame over both frames' time; in between its agents
  // coast on at the velocity of the last step.
  unsteppedTime_ += dt;
  if (!coasted_) {
    coasted_ = true;
    for (size_t i = 0; i < n; ++i)
      if (walks_[i]) coastAgent(*agents_[i], dt);
    return;
  }
  coasted_ = false;
  const float stepped = unsteppedTime_;
  unsteppedTime_ = 0;
  steering_->step(*crowd_, steered_, stepped);
  writeAgents(stepped);
}

void NavMeshSystem::writeAgents(float dt) {
  for (size_t i = 0; i < agents_.size(); ++i)
    if (walks_[i]) writeAgent(*agents_[i], dt);
}

// A frame a large crowd does not step: the object moves on along the agent's velocity.
void NavMeshSystem::coastAgent(NavAgent& agent, float dt) {
  const dtCrowdAgent* ag = crowdAgent(agent);
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  const float vx = ag->vel[0], vz = ag->vel[2];
  if (vx == 0 && vz == 0) return;
  NavAgent::Link& link = agent.link_;
  const Vec3 p = onGround({link.written.x + vx * dt, 0, link.written.z + vz * dt}, agent.baseOffset);
  agent.transform().setPosition(p);
  link.written = p;
}

// A crowd that grows past largeCrowd is steered by the system itself from then on, until
// it has shrunk to three quarters of that. The agents keep their walks either way: the
// own steering takes them over as they stand; back in the Detour crowd they join afresh
// where they stand and search their paths again.
void NavMeshSystem::chooseSteering() {
  const size_t large = static_cast<size_t>(settings_.largeCrowd);
  if (!steering_ && agents_.size() > large) {
    steering_ = std::make_unique<NavSteering>(*field_, settings_);
    for (NavAgent* a : agents_)
      if (a->link_.crowdIndex >= 0)
        steering_->join(a->link_.crowdIndex, *crowd_->getEditableAgent(a->link_.crowdIndex));
  } else if (steering_ && agents_.size() * 4 <= large * 3) {
    steering_.reset();
    unsteppedTime_ = 0;
    coasted_ = false;
    for (NavAgent* a : agents_)
      if (a->link_.crowdIndex >= 0 && a->alive() && a->isActiveAndEnabled()) place(*a, a->transform().position());
  }
}

NavObstacleId NavMeshSystem::addBoxObstacle(Vec3 center, Vec3 halfExtents, float yRotationDeg) {
  return field_->addBox(center, halfExtents, yRotationDeg);
}
bool NavMeshSystem::removeObstacle(NavObstacleId id) { return field_->remove(id); }
bool NavMeshSystem::obstaclesUpToDate() const { return field_->upToDate(); }
size_t NavMeshSystem::obstacleCount() const { return field_->obstacleCount(); }

void NavMeshSystem::flushObstacles() {
  while (!field_->upToDate()) field_->update(64);
}

bool NavMeshSystem::samplePosition(Vec3 p, float maxDistance, Vec3* hit) const {
  return field_->nearest(p, maxDistance, nullptr, hit);
}

void NavMeshSystem::attach(NavAgent& agent) {
  NavAgent::Link& link = agent.link_;
  if (link.system) return;
  link.system = this;
  link.crowdIndex = -1;
  link.listIndex = agents_.size();
  agents_.push_back(&agent);
  place(agent, agent.transform().position());
}

void NavMeshSystem::detach(NavAgent& agent) {
  NavAgent::Link& link = agent.link_;
  if (link.system != this) return;
  if (link.crowdIndex >= 0) {
    crowd_->removeAgent(link.crowdIndex);
    ++freeSlots_;
  }
  NavAgent* last = agents_.back();
  agents_[link.listIndex] = last;
  last->link_.listIndex = link.listIndex;
  agents_.pop_back();
  link.system = nullptr;
  link.crowdIndex = -1;
}

const dtCrowdAgent* NavMeshSystem::crowdAgent(const NavAgent& agent) const {
  if (agent.link_.system != this || agent.link_.crowdIndex < 0) return nullptr;
  const dtCrowdAgent* ag = crowd_->getAgent(agent.link_.crowdIndex);
  return ag && ag->active ? ag : nullptr;
}

static dtCrowdAgentParams crowdParams(const NavAgent& a, const NavFieldSettings& s) {
  dtCrowdAgentParams p{};
  const float radius = std::isfinite(a.radius) ? a.radius : kMinRadius;
  p.radius = std::clamp(radius, kMinRadius, s.maxAgentRadius);
  p.height = s.agentHeight;
  p.maxAcceleration = nonNegative(a.acceleration);
  p.maxSpeed = nonNegative(a.speed);
  p.collisionQueryRange = p.radius * 8;
  p.pathOptimizationRange = p.radius * 30;
  p.separationWeight = s.separationWeight;
  p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO | DT_CROWD_SEPARATION;
  if (s.avoidance != NavAvoidance::None) {
    p.updateFlags |= DT_CROWD_OBSTACLE_AVOIDANCE;
    p.obstacleAvoidanceType = static_cast<unsigned char>(static_cast<int>(s.avoidance) - 1);
  }
  p.queryFilterType = 0;
  return p;
}

// (Re)enters the agent into the crowd at the mesh point nearest to position and moves
// its object there; the walk it had goes on from the new place.
void NavMeshSystem::place(NavAgent& agent, Vec3 position) {
  NavAgent::Link& link = agent.link_;
  if (link.crowdIndex >= 0) {
    crowd_->removeAgent(link.crowdIndex);
    link.crowdIndex = -1;
    ++freeSlots_;
  }
  link.written = agent.transform().position();
  if (freeSlots_ == 0 && !growCrowd()) return;  // waits for room in the crowd

  Vec3 snapped;
  const bool onMesh = field_->nearest(position, settings_.snapDistance, nullptr, &snapped);
  const Vec3 at = onMesh ? snapped : (finite(position) ? position : Vec3{});
  const float pos[3] = {at.x, at.y, at.z};
  const dtCrowdAgentParams params = crowdParams(agent, settings_);
  link.crowdIndex = crowd_->addAgent(pos, &params);
  if (link.crowdIndex < 0) return;
  --freeSlots_;
  if (steering_) steering_->join(link.crowdIndex, *crowd_->getEditableAgent(link.crowdIndex));
  link.appliedSpeed = agent.speed;
  link.appliedRadius = agent.radius;
  link.appliedAcceleration = agent.acceleration;
  link.appliedStopped = agent.isStopped;
  if (!onMesh) return;  // off the mesh until the object comes back near it

  const Vec3 placed = onGround(snapped, agent.baseOffset);
  if (!(agent.transform().position() == placed)) agent.transform().setPosition(placed);
  link.written = placed;
  if (link.walking && !agent.isStopped) requestWalk(agent);
}

bool NavMeshSystem::requestWalk(NavAgent& agent) {
  NavAgent::Link& link = agent.link_;
  const dtCrowdAgent* ag = crowdAgent(agent);
  if (!ag) return false;
  const Vec3 from{ag->npos[0], ag->npos[1], ag->npos[2]};
  dtPolyRef ref = 0;
  Vec3 target;
  if (!field_->nearestFacing(link.requested, from, settings_.snapDistance, &ref, &target, nullptr, nullptr,
                             steering_ != nullptr)) {
    link.walking = false;
    return false;
  }
  if (!moveTarget(agent, ref, target)) {
    link.walking = false;
    return false;
  }
  link.target = target;
  link.stalled = 0;
  return true;
}

// Hands the crowd (or the own steering) a new point to walk to. The own steering keeps
// the path of a walk whose end only moved a little (units re-send a moving target's
// position at every decision).
bool NavMeshSystem::moveTarget(NavAgent& agent, uint64_t ref, Vec3 point) {
  const int idx = agent.link_.crowdIndex;
  dtCrowdAgent* ag = crowd_->getEditableAgent(idx);
  const bool keeps = steering_ && steering_->keepsPath(*ag, point);
  const float pos[3] = {point.x, point.y, point.z};
  if (!crowd_->requestMoveTarget(idx, static_cast<dtPolyRef>(ref), pos)) return false;
  if (keeps) ag->targetState = DT_CROWDAGENT_TARGET_VALID;
  return true;
}

void NavMeshSystem::applyParams(NavAgent& agent) {
  NavAgent::Link& link = agent.link_;
  if (agent.speed != link.appliedSpeed || agent.radius != link.appliedRadius ||
      agent.acceleration != link.appliedAcceleration) {
    const dtCrowdAgentParams params = crowdParams(agent, settings_);
    crowd_->updateAgentParameters(link.crowdIndex, &params);
    link.appliedSpeed = agent.speed;
    link.appliedRadius = agent.radius;
    link.appliedAcceleration = agent.acceleration;
  }
  if (agent.isStopped != link.appliedStopped) {
    link.appliedStopped = agent.isStopped;
    if (agent.isStopped) {
      const float still[3] = {0, 0, 0};
      crowd_->requestMoveVelocity(link.crowdIndex, still);
    } else if (link.walking) {
      requestWalk(agent);
    } else {
      crowd_->resetMoveTarget(link.crowdIndex);
    }
  }
}

// Before the crowd steps: what code did to the agent since the last frame. False for
// an agent that does not walk this frame (dead or switched off).
bool NavMeshSystem::readAgent(NavAgent& agent) {
  if (!agent.alive() || !agent.isActiveAndEnabled()) return false;
  NavAgent::Link& link = agent.link_;
  const Vec3 position = agent.transform().position();
  if (link.crowdIndex < 0) {
    place(agent, position);
    return true;
  }
  const dtCrowdAgent* ag = crowd_->getAgent(link.crowdIndex);
  if (ag->state == DT_CROWDAGENT_STATE_INVALID) {
    if (field_->nearest(position, settings_.snapDistance, nullptr, nullptr)) place(agent, position);
    return true;
  }
  if (flatDistance(position, link.written) > kMovedByCode) {
    place(agent, position);
    return true;
  }
  applyParams(agent);
  return true;
}

// After the crowd stepped: move the object, turn it, and end walks that arrived.
void NavMeshSystem::writeAgent(NavAgent& agent, float dt) {
  const dtCrowdAgent* ag = crowdAgent(agent);
  if (!ag || ag->state != DT_CROWDAGENT_STATE_WALKING) return;
  NavAgent::Link& link = agent.link_;
  Transform& t = agent.transform();

  const Vec3 p = onGround(vec(ag->npos), agent.baseOffset);
  if (!(p == link.written) || !(t.position() == p)) t.setPosition(p);
  link.written = p;
  const float vx = ag->vel[0], vz = ag->vel[2];
  if (agent.updateRotation && vx * vx + vz * vz > 0.01f) {
    t.setRotation(Quat::turnToFace(t.rotation(), {vx, 0, vz}, nonNegative(agent.angularSpeed) * dt));
  }

  if (!link.walking) return;
  switch (ag->targetState) {
    case DT_CROWDAGENT_TARGET_NONE:
    case DT_CROWDAGENT_TARGET_FAILED:
      link.walking = false;  // the crowd gave the walk up
      break;
    case DT_CROWDAGENT_TARGET_VALID: {
      // The walk ends within stoppingDistance of the requested point, or at the end of
      // the path when that point cannot be reached (inside an obstacle).
      const float rest = pathRemaining(agent);
      const float beyond = flatDistance(pathEnd(*ag), link.requested);
      const bool barelyMoving =
          vx * vx + vz * vz < kStallSpeed * kStallSpeed * ag->params.maxSpeed * ag->params.maxSpeed;
      link.stalled = rest <= ag->params.radius + kArrivalTolerance && barelyMoving ? link.stalled + dt : 0;
      if (rest <= kArrivalTolerance || rest + beyond <= agent.stoppingDistance || link.stalled >= kStallTime)
        stopAt(agent);
      break;
    }
    default: break;
  }
}

// Arrival: the agent stands still at once rather than braking past its stop.
void NavMeshSystem::stopAt(NavAgent& agent) {
  const int idx = agent.link_.crowdIndex;
  crowd_->resetMoveTarget(idx);
  dtCrowdAgent* ag = crowd_->getEditableAgent(idx);
  ag->ncorners = 0;
  dtVset(ag->vel, 0, 0, 0);
  dtVset(ag->nvel, 0, 0, 0);
  dtVset(ag->dvel, 0, 0, 0);
  agent.link_.walking = false;
}

float NavMeshSystem::pathRemaining(const NavAgent& agent) const {
  const dtCrowdAgent* ag = crowdAgent(agent);
  if (!ag) return flatDistance(agent.transform().position(), agent.link_.target);
  if (ag->targetState != DT_CROWDAGENT_TARGET_VALID) return flatDistance(vec(ag->npos), agent.link_.target);
  float d = 0;
  Vec3 from = vec(ag->npos);
  for (int i = 0; i < ag->ncorners; ++i) {
    const Vec3 corner = vec(&ag->cornerVerts[i * 3]);
    d += flatDistance(from, corner);
    from = corner;
  }
  if (ag->ncorners == 0 || !(ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END))
    d += flatDistance(from, pathEnd(*ag));
  return d;
}

// Where the current path ends: the corridor's end in the Detour crowd; with the own
// steering, the last corner when the path's end is among them, else the target.
Vec3 NavMeshSystem::pathEnd(const dtCrowdAgent& ag) const {
  if (!steering_) return vec(ag.corridor.getTarget());
  if (ag.ncorners > 0 && (ag.cornerFlags[ag.ncorners - 1] & DT_STRAIGHTPATH_END))
    return vec(&ag.cornerVerts[(ag.ncorners - 1) * 3]);
  return vec(ag.targetPos);
}

// ---------------------------------------------------------------- agent

void NavAgent::onEnable() {
  if (!World::exists()) return;
  if (NavMeshSystem* s = World::current().system<NavMeshSystem>()) s->attach(*this);
}

void NavAgent::onDisable() {
  if (link_.system) link_.system->detach(*this);
}

void NavAgent::onDestroy() {
  if (link_.system) link_.system->detach(*this);
}

bool NavAgent::setDestination(Vec3 target) {
  if (!link_.system || !isOnNavMesh() || !finite(target)) return false;
  NavMeshSystem& s = *link_.system;
  const dtCrowdAgent* ag = s.crowdAgent(*this);
  const bool walkingOn =
      link_.walking && ag->targetState != DT_CROWDAGENT_TARGET_NONE && ag->targetState != DT_CROWDAGENT_TARGET_FAILED;
  // Units re-send the same destination every decision; a walk already heading there
  // keeps its path. A target on the mesh that has not moved snaps where it did: no search.
  NavSnap& snap = link_.snap;
  if (walkingOn && link_.snapFromFree && snap.found && s.field_->holds(snap, target, s.settings_.snapDistance) &&
      flatDistance(snap.hit, link_.target) < 1e-3f) {
    link_.requested = target;
    return true;
  }
  const Vec3 from{ag->npos[0], ag->npos[1], ag->npos[2]};
  dtPolyRef ref = 0;
  Vec3 point;
  bool fromFree = false;
  // A large crowd shares the sides of a building by the way its agents come from.
  const bool snapped = s.field_->nearestFacing(target, from, s.settings_.snapDistance, &ref, &point, &snap, &fromFree,
                                               s.steering_ != nullptr);
  link_.snapFromFree = snapped && fromFree;
  if (!snapped) return false;
  const bool sameWalk = walkingOn && flatDistance(point, link_.target) < 1e-3f;
  link_.requested = target;
  if (sameWalk) return true;
  link_.target = point;
  link_.walking = true;
  link_.everHadDestination = true;
  link_.stalled = 0;
  if (!isStopped) s.moveTarget(*this, ref, point);
  return true;
}

Vec3 NavAgent::destination() const {
  if (link_.everHadDestination) return link_.target;
  return gameObject() ? transform().position() : Vec3{};
}

bool NavAgent::hasPath() const { return link_.walking && isOnNavMesh(); }

bool NavAgent::pathPending() const {
  if (!link_.system || !link_.walking) return false;
  const dtCrowdAgent* ag = link_.system->crowdAgent(*this);
  return ag && (ag->targetState == DT_CROWDAGENT_TARGET_REQUESTING ||
                ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_QUEUE ||
                ag->targetState == DT_CROWDAGENT_TARGET_WAITING_FOR_PATH);
}

float NavAgent::remainingDistance() const {
  if (!link_.system || !link_.walking) return 0;
  return link_.system->pathRemaining(*this);
}

void NavAgent::resetPath() {
  link_.walking = false;
  if (link_.system && link_.system->crowdAgent(*this)) link_.system->crowd_->resetMoveTarget(link_.crowdIndex);
}

Vec3 NavAgent::velocity() const {
  if (!isOnNavMesh()) return {};
  const dtCrowdAgent* ag = link_.system->crowdAgent(*this);
  return {ag->vel[0], 0, ag->vel[2]};
}

bool NavAgent::warp(Vec3 position) {
  if (!link_.system || !isActiveAndEnabled() || !finite(position)) return false;
  NavMeshSystem& s = *link_.system;
  if (!s.field_->nearest(position, s.settings_.snapDistance, nullptr, nullptr)) return false;
  s.place(*this, position);
  return isOnNavMesh();
}

bool NavAgent::isOnNavMesh() const {
  if (!link_.system) return false;
  const dtCrowdAgent* ag = link_.system->crowdAgent(*this);
  return ag && ag->state == DT_CROWDAGENT_STATE_WALKING;
}

// ---------------------------------------------------------------- install

namespace Navigation {

NavMeshSystem& install(World& world, NavFieldSettings settings) {
  if (NavMeshSystem* existing = world.system<NavMeshSystem>()) return *existing;
  NavMeshSystem* sys = world.addSystem(std::make_unique<NavMeshSystem>(settings));
  world.root().forEachInTree([sys](GameObject& obj) {
    for (NavAgent* agent : obj.getComponents<NavAgent>())
      if (agent->isActiveAndEnabled()) sys->attach(*agent);
  });
  return *sys;
}

NavMeshSystem* system() { return World::exists() ? World::current().system<NavMeshSystem>() : nullptr; }

NavObstacleId addBoxObstacle(Vec3 center, Vec3 halfExtents, float yRotationDeg) {
  NavMeshSystem* s = system();
  return s ? s->addBoxObstacle(center, halfExtents, yRotationDeg) : 0;
}

bool removeObstacle(NavObstacleId id) {
  NavMeshSystem* s = system();
  return s && s->removeObstacle(id);
}

bool samplePosition(Vec3 p, float maxDistance, Vec3* hit) {
  NavMeshSystem* s = system();
  return s && s->samplePosition(p, maxDistance, hit);
}

}  // namespace Navigation

// ---------------------------------------------------------------- NavObstacle

NavObstacle::~NavObstacle() { release(); }

void NavObstacle::carve() {
  release();
  Vec3 scale = transform().lossyScale();
  Vec3 half{std::fabs(size.x * scale.x) * 0.5f, std::fabs(size.y * scale.y) * 0.5f, std::fabs(size.z * scale.z) * 0.5f};
  carvedAt_ = transform().position();
  carvedYaw_ = transform().eulerAngles().y;
  id_ = Navigation::addBoxObstacle(transform().transformPoint(center), half, carvedYaw_);
}

void NavObstacle::release() {
  if (id_ && World::exists()) Navigation::removeObstacle(id_);
  id_ = 0;
}

void NavObstacle::lateUpdate(float) {
  // Carving costs a tile rebuild: only when the footprint really moved.
  if (!id_) return;
  Vec3 at = transform().position();
  float yaw = transform().eulerAngles().y;
  if ((at - carvedAt_).sqrMagnitude() > 1e-4f || std::fabs(yaw - carvedYaw_) > 0.5f) carve();
}
