#pragma once
// The production timer of a building that makes something: mines credit their product
// to the stock at the end of each cycle, the casern turns the recipe of its chosen
// warrior token into a warrior when the stock and the housing allow.
#include <optional>
#include <string>

#include "core/Building.h"
#include "core/Product.h"
#include "platform/Json.h"
#include "platform/Math.h"

class Storage;
class Parade;

class Production : public Building {
 public:
  KESTRUNE_COMPONENT(Production)

  // The catalogue product made (the catalogue does not change after launch); none makes
  // nothing.
  const Product* product = nullptr;
  Storage* storage = nullptr;   // Main::storage, taken at start
  Parade* parade = nullptr;     // Main::parade, taken at start
  float productionTime = 1;     // seconds left of the current cycle
  float productionTimeMax = 1;  // the cycle length
  bool state = false;           // switched on

  // End of a cycle: one batch.
  void create();
  // Switches production over and repaints the switch.
  void on();
  // Switches production off and closes the building panel.
  void off();
  // Makes catalogue product id from now on; the countdown runs on.
  void changeProduct(const std::string& id);
  // Paints the production switch green when on, red when off.
  void OnOffButtonSpriteChange();

  void start() override;
  void update(float dt) override;

  // The casern makes warrior tokens; every other production building is a mine.
  bool military() const { return hasS("military"); }
  // What one cycle of a mine makes before the session-battle factor: "power" times the
  // catalogue's amount of the product; none without either.
  std::optional<float> mineAmount() const;
  // The "warriorSpawn" record of the warrior about to be spawned as name at position;
  // none when the player's warrior types have no record for the product.
  std::optional<Json> warriorSpawnRecord(const std::string& name, Vec3 position) const;

 private:
  void takeSingletons();
  void createResource();
  void createWarrior();
  // The casern said once that the barracks are full; said again after they had room.
  bool saidNoRoom_ = false;
};
