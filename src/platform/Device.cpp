/*
 * Answers for the clock, random numbers, data folder and language. While setClock has a value in
 * place, utcNow returns it and advance moves it; otherwise the system clock answers and advance
 * does nothing.
 */
#include "platform/Device.h"

#include <chrono>
#include <cstdlib>

double Device::utcNow() {
  if (clock_) return *clock_;
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void Device::setClock(double utcSeconds) { clock_ = utcSeconds; }
void Device::useSystemClock() { clock_.reset(); }
void Device::advance(double seconds) {
  if (clock_) *clock_ += seconds;
}

int Device::randomRange(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  // The distribution includes both its ends, hence the minus one: (0, 3) draws 0, 1 or 2. An empty
  // range must have returned above, as the distribution requires min <= max.
  std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
  return d(rng_);
}

float Device::randomRange(float minInclusive, float maxInclusive) {
  if (maxInclusive <= minInclusive) return minInclusive;
  std::uniform_real_distribution<float> d(minInclusive, maxInclusive);
  return d(rng_);
}

std::filesystem::path Device::defaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "kestrune";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "kestrune";
  return std::filesystem::current_path() / "kestrune-data";
}

std::string Device::environmentLanguage() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // The first variable that is set and not empty decides, even if unrecognised: LC_ALL=de_DE gives
  // "Unknown" whatever LANG says.
  for (const char* v : vars) {
    const char* val = std::getenv(v);
    if (!val || !*val) continue;
    std::string s(val);
    if (s.rfind("ru", 0) == 0) return "Russian";
    if (s.rfind("uk", 0) == 0) return "Ukrainian";
    if (s.rfind("be", 0) == 0) return "Belarusian";
    if (s == "C" || s.rfind("C.", 0) == 0 || s == "POSIX" || s.rfind("en", 0) == 0) return "English";
    return "Unknown";
  }
  return "English";
}
