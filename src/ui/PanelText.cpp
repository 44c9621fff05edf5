#include "ui/PanelText.h"

#include <charconv>
#include <cmath>

#include "platform/Json.h"

namespace panelText {

namespace {

std::string shortestDouble(double v) {
  if (!std::isfinite(v)) return fltText(static_cast<float>(v));
  if (v == 0) return "0";  // also -0
  // Plain digits, as many as it takes to read the same double back: 1000000, 0.29.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return fltText(static_cast<float>(v));
  return std::string(buf, end);
}

}  // namespace

std::string plain(float value) { return fltText(value); }

std::string twoDp(float value) {
  const double wide = value;
  // nearbyint rounds halves to even in the default rounding mode.
  return shortestDouble(std::nearbyint(wide * 100.0) / 100.0);
}

std::string floor(float value) { return shortestDouble(std::floor(static_cast<double>(value))); }

}  // namespace panelText
