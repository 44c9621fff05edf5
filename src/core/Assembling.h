#pragma once
// The catalogue: products, building kinds, ammunition and warrior types, compiled in
// as JSON texts and parsed once at launch into lookup tables keyed by id text.
#include <string>

#include "core/Building.h"
#include "core/OrderedMap.h"
#include "core/Product.h"
#include "platform/Json.h"

class Ammo;

class Assembling {
 public:
  // Parses every text and fills the tables; resource products get their stock rows
  // (Main::M must be set first for that). Throws std::runtime_error when a projectile
  // template is missing or a value does not convert.
  Assembling();
  // Empties the tables: they point into the world's templates and pictures.
  ~Assembling();
  Assembling(const Assembling&) = delete;
  Assembling& operator=(const Assembling&) = delete;

  Json productsJson = Json::object();
  Json buildingsJson = Json::object();
  Json ammosJson = Json::object();

  static inline OrderedMap<Product> products;
  static inline OrderedMap<Building> buildings;
  static inline OrderedMap<Ammo*> ammos;                // the Ammo component of each loaded template
  static inline Json warriorJson = Json::object();      // the player's types; the laboratory changes them
  static inline Json warriorJsonMain = Json::object();  // the base types; never changed
  static inline Assembling* A = nullptr;

  void createProducts();
  void assembliProducts();
  void assembliBuildings();
  void assembliAmmos();

  // The game's value conversions (one shared implementation in platform/Json).
  static std::string getStr(const Json& str) { return ::getStr(str); }
  static int getInt(const Json& str) { return ::getInt(str); }
  static float getFlt(const Json& str) { return ::getFlt(str); }

 private:
  static void clearTables();
};
