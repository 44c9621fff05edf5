#include "content/ModelLooks.h"

#include <algorithm>

#include "army/Attack.h"
#include "army/Hp.h"
#include "army/Sides.h"
#include "base/BuildingsMain.h"
#include "core/Building.h"
#include "economy/Production.h"
#include "platform/Render.h"

namespace {
// Below this speed a unit stands: its legs rest and it keeps its turn.
constexpr float kStandingPace = 0.15f;
}  // namespace

void BuildingLook::lateUpdate(float) {
  GameObject* obj = gameObject();
  MeshRenderer* look = look_.get(*obj);
  const Building* building = building_.get(*obj);
  if (!look || !building) return;
  const bool enemy = building->enemy || !sides::isOwn(*obj);
  look->material = enemy ? kMaterialBuildingEnemy : kMaterialBuildingMy;
  ModelHints& hints = look->hints;
  hints.level = building->lvl;
  const auto* production = dynamic_cast<const Production*>(building);
  hints.working = production && production->state;
  // Without a positive capacity the division is skipped and the earlier fill stays.
  if (const float capacity = building->dataFOr("storageCapacity"); capacity > 0)
    hints.fill = building->dataFOr("storageFill") / capacity;
  // A gun keeps pointing where it last aimed once its target is gone.
  if (const Attack* weapon = weapon_.get(*obj))
    if (const GameObject* target = weapon->target.get()) {
      Vec3 to = target->transform.position() - obj->transform.position();
      // Height is dropped to keep the aim level; a target straight above leaves no direction, so
      // the old aim stays.
      to.y = 0;
      if (to.sqrMagnitude() > 1e-6f) hints.aim = to.normalized();
    }
  const BuildingsMain* bm = BuildingsMain::BM;
  hints.highlight = bm && bm->buildingMove && bm->selectBuilding.get() == obj;
}

void MotionLook::lateUpdate(float dt) {
  MeshRenderer* look = look_.get(*gameObject());
  const Vec3 now = transform().position();
  if (look && hasLast_ && dt > 0) {
    const Vec3 moved = now - last_;
    const float pace = moved.magnitude() / dt;
    look->hints.pace = pace > kStandingPace ? pace : 0;
    look->hints.heading = pace > kStandingPace ? moved : Vec3{};
  }
  last_ = now;
  hasLast_ = true;
  // A unit starts at full health and is never healed: the most it had is its maximum.
  if (const Hp* hp = hp_.get(*gameObject()); look && hp) {
    fullHealth_ = std::max({fullHealth_, hp->count, hp->countMax});
    if (fullHealth_ > 0) look->hints.health = std::clamp(hp->count / fullHealth_, 0.0f, 1.0f);
  }
}
