#pragma once
// The laboratory: the building in which the player upgrades warrior types, one level at
// a time. An upgrade changes the player's own records (Assembling::warriorJson), so only
// warriors trained afterwards fight with the new values.
#include <string>

#include "core/Building.h"
#include "core/OrderedMap.h"
#include "core/Product.h"
#include "platform/Json.h"

class Laboratory : public Building {
 public:
  KESTRUNE_COMPONENT(Laboratory)
  static constexpr const char* kUpgradeSound = "Upgrade";  // a warrior type raised

  Ref<GameObject> warriorInfoUi;  // the panel area with the chosen type's values
  std::string nameWarrior;        // the warrior id of the chosen type

  // Fills the laboratory part of the building panel: one choice entry per type the
  // laboratory's level offers (one at level 1, both from level 2).
  void getView(GameObject* parent);
  // Shows the values of type name with the gains of its next upgrade, and the price.
  void selectWarrior(const std::string& name);
  // What an upgrade of type name changes value type by, at the type's current level.
  static float getUpdateData(const std::string& name, const std::string& type);
  // The price of the next upgrade of type name; id is not used.
  static OrderedMap<Product> getCostUpdate(const std::string& id, const std::string& name);
  // Buys the upgrade of the chosen type when the stock can pay for it.
  void updateOk();
  // Whether the chosen type can take its next level now: a readable record of level 1 or
  // more with a price the stock pays. The Upgrade button's look and updateOk ask this.
  bool canUpgrade() const;
  // Adds one value line to the info area; returns its "Icon" child.
  GameObject* textInstant(const std::string& str);

  static std::string getStr(const Json& v) { return ::getStr(v); }
  static int getInt(const Json& v) { return ::getInt(v); }
  static float getFlt(const Json& v) { return ::getFlt(v); }

  // The level of a warrior record ("lvl"), 0 when it cannot be read.
  static int typeLevel(const Json& record);
  // The player's record of type name, or nullptr.
  static Json* record(const std::string& name);
};
