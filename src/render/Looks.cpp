#include "render/Looks.h"

#include <array>
#include <cctype>
#include <functional>

namespace {

constexpr Color kOwnWarrior{0.22f, 0.45f, 0.95f, 1};
constexpr Color kEnemyWarrior{0.92f, 0.22f, 0.18f, 1};

// Blends all four channels linearly: t = 0 gives a, t = 1 gives b. t is not clamped.
Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A muted colour that stays the same for the same name: a hue from the name's hash.
Color hashedColor(std::string_view name) {
  // The hue runs from 0 to just under 6, one unit per sector of the colour wheel. A remainder of
  // 90 gives 1.5: sector 1, up and down both 0.5, so {0.5, 1, 0}, which the 45 percent of grey
  // turns into {0.5, 0.775, 0.225}.
  const float hue = static_cast<float>(std::hash<std::string_view>{}(name) % 360) / 60.0f;
  const int sector = static_cast<int>(hue);
  const float up = hue - static_cast<float>(sector), down = 1 - up;
  Color c{};
  switch (sector) {
    case 0: c = {1, up, 0, 1}; break;
    case 1: c = {down, 1, 0, 1}; break;
    case 2: c = {0, 1, up, 1}; break;
    case 3: c = {0, down, 1, 1}; break;
    case 4: c = {up, 0, 1, 1}; break;
    default: c = {1, 0, down, 1}; break;
  }
  return mix(c, {0.5f, 0.5f, 0.5f, 1}, 0.45f);
}

// One row for all three tables; pictureLook ignores the label of buttons and the colour of icons.
struct NamedLook {
  std::string_view name;
  Color color;
  std::string_view label;
};

constexpr std::string_view kProducts = "img/Products/";
constexpr std::string_view kIcons = "img/UI/Icons/";
constexpr std::string_view kUI = "img/UI/";

// Resources and warrior tokens by product id.
constexpr std::array kProductLooks = {
    NamedLook{"0", {0.96f, 0.78f, 0.20f, 1}, "Au"},     NamedLook{"1", {0.66f, 0.70f, 0.76f, 1}, "Fe"},
    NamedLook{"2", {0.62f, 0.46f, 0.82f, 1}, "Res"},    NamedLook{"3", {0.36f, 0.56f, 0.96f, 1}, "Melee"},
    NamedLook{"4", {0.36f, 0.80f, 0.84f, 1}, "Archer"},
};

constexpr std::array kButtonLooks = {
    NamedLook{"GreenButton", {0.27f, 0.66f, 0.30f, 1}, ""},
    NamedLook{"GreenButtonPress", {0.17f, 0.47f, 0.20f, 1}, ""},
    NamedLook{"RedButton", {0.80f, 0.26f, 0.22f, 1}, ""},
    NamedLook{"RedButtonPress", {0.57f, 0.16f, 0.14f, 1}, ""},
};

// Icons as symbols of the UI font (DejaVu Sans has them all).
constexpr std::array kIconSymbols = {
    NamedLook{"hp", {}, "♥"},       NamedLook{"power", {}, "⚡"},
    NamedLook{"capacity", {}, "▦"}, NamedLook{"productionTime", {}, "◷"},
    NamedLook{"storage", {}, "▤"},  NamedLook{"range", {}, "↔"},
    NamedLook{"damage", {}, "⚔"},   NamedLook{"reload", {}, "↻"},
    NamedLook{"splash", {}, "✺"},   NamedLook{"lvl", {}, "★"},
    NamedLook{"speed", {}, "»"},    NamedLook{"target", {}, "◎"},
    NamedLook{"upgrade", {}, "▲"},  NamedLook{"move", {}, "✥"},
    NamedLook{"demolish", {}, "✖"}, NamedLook{"close", {}, "✕"},
    NamedLook{"save", {}, "⇩"},     NamedLook{"load", {}, "⇧"},
    NamedLook{"home", {}, "⌂"},     NamedLook{"send", {}, "➤"},
    NamedLook{"read", {}, "☰"},     NamedLook{"refresh", {}, "↻"},
    NamedLook{"switch", {}, "⇄"},
};

}  // namespace

Color warriorColor(std::string_view material, bool enemy) {
  // The footprint of a building being placed: where it may stand, and where it may not.
  if (material == "FootprintFree") return {0.30f, 0.90f, 0.35f, 1};
  if (material == "FootprintBlocked") return {0.95f, 0.22f, 0.18f, 1};
  // The search is case-sensitive, so the "my" inside "Enemy" does not count as "My". A name
  // holding both is an enemy's, and one with neither falls back to the flag.
  if (material.find("Enemy") != std::string_view::npos) return kEnemyWarrior;
  if (material.find("My") != std::string_view::npos) return kOwnWarrior;
  return enemy ? kEnemyWarrior : kOwnWarrior;
}

Color groundColor() { return {0.36f, 0.55f, 0.30f, 1}; }

// The result is a view into the caller's string and must not outlive it. A bare "img/Products/"
// also gives an empty part, so pictureLook treats it as no product.
std::string_view productPicturePart(std::string_view spriteName) {
  return spriteName.starts_with(kProducts) ? spriteName.substr(kProducts.size()) : std::string_view{};
}

PictureLook pictureLook(std::string_view spriteName) {
  PictureLook look;
  if (std::string_view part = productPicturePart(spriteName); !part.empty()) {
    look.kind = PictureLook::Kind::Tile;
    for (const NamedLook& p : kProductLooks)
      if (p.name == part) {
        look.color = p.color;
        look.label = p.label;
        return look;
      }
    // part is not empty here, so front() is valid; the cast is needed because isdigit is undefined
    // for negative char values.
    const bool number = std::isdigit(static_cast<unsigned char>(part.front())) != 0;
    look.color = hashedColor(part);
    look.label = part;
    look.translateLabel = !number;  // a building picture carries the building's name key
    return look;
  }
  // Has to come before the kUI test, since icon paths begin with that prefix too.
  if (spriteName.starts_with(kIcons)) {
    const std::string_view icon = spriteName.substr(kIcons.size());
    look.kind = PictureLook::Kind::Symbol;
    // The fallback for an icon without a symbol: "boat" would show "b". A match below replaces it.
    look.label = icon.substr(0, 1);
    for (const NamedLook& s : kIconSymbols)
      if (s.name == icon) look.label = s.label;
    return look;
  }
  if (spriteName.starts_with(kUI)) {
    const std::string_view name = spriteName.substr(kUI.size());
    for (const NamedLook& b : kButtonLooks)
      if (b.name == name) {
        look.color = b.color;
        return look;
      }
    if (name == "Tutorial/Pointer") look.kind = PictureLook::Kind::Arrow;
    // Both get rounded corners, but the bubble stays white while the highlight also takes a colour
    // and pulses.
    look.rounded = name == "Tutorial/Bubble" || name == "Tutorial/Highlight";
    if (name == "Tutorial/Highlight") {
      look.color = {1, 0.84f, 0.28f, 1};
      look.pulse = true;
    }
  }
  return look;
}

// Kept by hand beside kIconSymbols: a new symbol there must be added here too, or the glyph ranges
// built from this string will lack it. The sign shared by reload and refresh appears once.
const char* lookSymbols() { return "♥⚡▦◷▤↔⚔↻✺★»◎▲✥✖✕⇩⇧⌂➤☰⇄"; }
