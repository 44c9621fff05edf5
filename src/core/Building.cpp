/*
 * Supplies the record's data-only assignment and its lookups with a fallback; the assignment lists
 * the fields by hand, so a data field added to Building must be added there too or it is lost.
 */
#include "core/Building.h"

Building& Building::operator=(const Building& other) {
  if (this == &other) return *this;
  id = other.id;
  lvl = other.lvl;
  img = other.img;
  production = other.production;
  cost = other.cost;
  dataS = other.dataS;
  dataF = other.dataF;
  dataUp = other.dataUp;
  dataUpCost = other.dataUpCost;
  enemy = other.enemy;
  return *this;
}

float Building::dataFOr(std::string_view key, float fallback) const {
  const float* v = dataF.get(key);
  return v ? *v : fallback;
}

std::string Building::dataSOr(std::string_view key, std::string_view fallback) const {
  const std::string* v = dataS.get(key);
  return v ? *v : std::string(fallback);
}
