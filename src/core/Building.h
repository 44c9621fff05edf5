#pragma once
// The record of a building kind: on every building's scene object, and, standing alone,
// as an entry of the catalogue. Production buildings and the laboratory derive from it.
#include <string>
#include <string_view>

#include "core/OrderedMap.h"
#include "core/Product.h"
#include "platform/GameObject.h"

struct Sprite;

class Building : public Component {
 public:
  KESTRUNE_COMPONENT(Building)
  Building() = default;
  Building(const Building& other) = default;
  // Copies the record's data only: the receiving component stays on its own object.
  Building& operator=(const Building& other);
  ~Building() override = default;

  std::string id;                            // catalogue id of the kind, "0" to "10"
  int lvl = 0;                               // 1 for a placed building; 0 in the catalogue
  const Sprite* img = nullptr;               // catalogue: the picture, also the translation key
  OrderedMap<Product> production;            // catalogue: what it makes, in catalogue order
  OrderedMap<Product> cost;                  // catalogue: the base price list
  OrderedMap<std::string> dataS;             // text data ("prefab", "productSave", ...)
  OrderedMap<float> dataF;                   // numeric data ("hp", "storageCapacity", ...)
  OrderedMap<float> dataUp;                  // catalogue: bases of the per-level increments
  OrderedMap<OrderedMap<float>> dataUpCost;  // catalogue: "0", "1" -> {"id", "count", "factor", "lvl"}
  bool enemy = false;                        // a copy of the opponent's building

  // Reads that add nothing to the maps.
  float dataFOr(std::string_view key, float fallback = 0) const;
  std::string dataSOr(std::string_view key, std::string_view fallback = {}) const;
  bool hasS(std::string_view key) const { return dataS.contains(key); }
  bool hasF(std::string_view key) const { return dataF.contains(key); }
};
