#pragma once
// What the saved game shares between its files: the preferences keys, reading a
// stored text back, and the calls into the waves and the army.
#include <optional>
#include <string>

#include "platform/Json.h"

namespace saved {

inline constexpr const char* kStart = "start";
inline constexpr const char* kBuildings = "buildings";
inline constexpr const char* kWarriors = "warriors";
inline constexpr const char* kProducts = "products";
inline constexpr const char* kWarriorJson = "warriorJson";
inline constexpr const char* kCountWaves = "countWaves";
// The layout of the texts above, written with every save so that a later release can
// tell an old save from its own and migrate it. A save without it is of format 1.
inline constexpr const char* kFormat = "saveFormat";
inline constexpr int kCurrentFormat = 1;

// A stored text that could not be used, or one overwritten because another could not
// be, is copied aside before the next save overwrites it: under "<key>.bad", then
// "<key>.bad.2", "<key>.bad.3", ..., never over an earlier copy. A text already kept
// is not kept twice. Says so once on stderr. Returns the key it is kept under.
std::string keepAside(const std::string& key, const std::string& text);

// One stored text read back as a JSON object. A missing or empty text gives an empty
// object; a text that is not a JSON object also gives one, and counts as bad.
struct StoredText {
  std::string key;
  std::string text;
  Json root = Json::object();
  bool bad = false;  // something in it could not be used

  explicit StoredText(std::string key);
  bool empty() const { return text.empty(); }
  // Keeps the text aside when something in it could not be used.
  void keepAsideIfBad() const;
};

// The wave number to save, or none while there are no waves in the scene.
std::optional<int> currentWaveNumber();
void changeWaveNumber(int count);
void restartWaves();
// Removes the whole army (own and enemy warriors) and empties the housing.
void resetArmy();

}  // namespace saved
