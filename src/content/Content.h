#pragma once
// What an editor would have made: the templates and pictures the game loads by path,
// and the objects of the scene with their references wired.
#include <string>

class World;

struct SceneOptions {
  bool test = false;       // Main.test: lay out the test base
  std::string gameServer;  // the game server's address; empty: offline
};

// Templates ("Prefabs/...", the projectile templates) and pictures ("img/...").
void registerContent(World& world);

// The scene's objects; call between World::beginLoad and World::endLoad.
void buildScene(World& world, const SceneOptions& options);
