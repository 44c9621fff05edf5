#pragma once
// The sections of the driver's "state" reply, one function per game area.
#include "core/OrderedMap.h"
#include "platform/GameObject.h"
#include "platform/Json.h"

class Game;

// "time", "storage", "warriorJson", "language".
Json coreStateSnapshot(Game& game);
// "net": the match state.
Json netStateSnapshot();
// "netPhp": the player's id and name at the account service.
Json netPhpStateSnapshot();
// "buildings", "buildingsEnemy", "buildingsMain".
Json baseStateSnapshot();
// "waves".
Json wavesStateSnapshot();
// "parade".
Json paradeStateSnapshot();
// "warriors", "warriorsEnemy".
Json armyStateSnapshot();
// "training": the tutorial's step and whether it shows.
Json tutorialStateSnapshot();
// "camera": where the main camera stands (the drag, the wheel, a pinch and a framing move it).
Json cameraStateSnapshot();

// Pieces the sections share.
inline Json vec(Vec3 v) { return Json::array({v.x, v.y, v.z}); }
inline Json nameOrNull(const GameObject* obj) { return obj ? Json(obj->name) : Json(nullptr); }
template <class V>
Json mapJson(const OrderedMap<V>& m) {
  Json out = Json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}
