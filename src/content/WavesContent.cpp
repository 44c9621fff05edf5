#include "content/WavesContent.h"

#include <string>

#include "army/Enemys.h"
#include "army/Sides.h"
#include "army/Waves.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/UIElements.h"

namespace {

// Enemies come over the far side of the field, across the width of the base (x 0 to
// 16), far enough out that the towers meet them on the way in.
constexpr Vec3 kSpawnPoints[] = {
    {0, 0, 34}, {4, 0, 36}, {8, 0, 37}, {12, 0, 36}, {16, 0, 34},
};

void markEnemyContainer(World& world) {
  GameObject* enemy = world.find(sides::kEnemy);
  if (enemy && !enemy->getComponent<Enemys>()) enemy->addComponent<Enemys>();
}

void addSpawnPoints(World& world, Waves& waves) {
  int index = 0;
  for (const Vec3& p : kSpawnPoints) {
    GameObject* point = world.createObject("SpawnPoint" + std::to_string(index++), waves.gameObject());
    point->transform.setLocalPosition(p);
    waves.spawnPoints.emplace_back(point);
  }
}

// The wave number at the top of the base interface.
void addWaveNumber(World& world, UIElements& ui, Waves& waves) {
  GameObject* panel = ui.AllPanel.get();
  if (!panel) return;
  GameObject* obj = world.createObject("CountWaves", panel);
  auto* rt = obj->addComponent<RectTransform>();
  rt->anchorMin = {0.5f, 1};
  rt->anchorMax = {0.5f, 1};
  rt->pivot = {0.5f, 1};
  rt->sizeDelta = {160, 60};
  rt->anchoredPosition = {0, -10};
  auto* text = obj->addComponent<Text>();
  text->text = std::to_string(waves.countWaves);
  text->fontSize = 40;
  waves.countWavesUI = text;
}

}  // namespace

void buildWavesScene(World& world, UIElements& ui) {
  markEnemyContainer(world);
  GameObject* obj = world.createObject("Waves");
  auto* waves = obj->addComponent<Waves>();
  addSpawnPoints(world, *waves);
  addWaveNumber(world, ui, *waves);
}
