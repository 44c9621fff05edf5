#pragma once
// What the game asks of the device: the UTC clock, the system language, random
// numbers and the data folder. Tests and the driver set them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

class Device {
 public:
  // Seconds since 1970, UTC. When set, the clock runs on from the set value with game time.
  static double utcNow();
  static void setClock(double utcSeconds);
  static void useSystemClock();
  // Game time passed; moves a set clock forward.
  static void advance(double seconds);

  static const std::string& systemLanguage() { return language_; }
  static void setSystemLanguage(std::string name) { language_ = std::move(name); }

  // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  static int randomRange(int minInclusive, int maxExclusive);
  // Uniform float in [minInclusive, maxInclusive].
  static float randomRange(float minInclusive, float maxInclusive);
  static void seed(uint64_t s) { rng_.seed(s); }

  static const std::filesystem::path& dataFolder() { return dataFolder_; }
  static void setDataFolder(std::filesystem::path p) { dataFolder_ = std::move(p); }
  // $XDG_DATA_HOME/kestrune, or ~/.local/share/kestrune.
  static std::filesystem::path defaultDataFolder();
  // The language of the environment (LANG and friends) in the engine's spelling: "English", "Russian", ...
  static std::string environmentLanguage();

 private:
  static inline std::optional<double> clock_;
  static inline std::string language_ = "English";
  static inline std::mt19937_64 rng_{0x6b657374};
  static inline std::filesystem::path dataFolder_;
};
