/*
 * Paints the interface, and the bars and badges that float over the world, into an ImGui draw
 * list. A frame enters through draw(), which sets the list, origin and time that the helpers
 * share, paints the world markers first and then the visible elements over them. Each element
 * passes through its picture, slider, input field and text in turn, with a shade last if its
 * button is unavailable. Layout uses screen coordinates with y pointing up, and toList() turns
 * them into the list's y-down ones. Fonts must be loaded first: without them draw() returns at
 * once.
 */
#include "render/UIRenderer.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "platform/Camera.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace {

// Sizes the font is baked at (screen pixels); a text takes the nearest one at or above
// its size, scaled down, so that large titles stay sharp.
constexpr float kFontSizes[] = {20, 30, 44, 64};
// Tried in order; the first path that exists is used.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};
// What the game's texts use beyond Latin and Cyrillic.
constexpr const char* kExtraGlyphs = "—«»№…▲▼✓";

// Used by both measureText() and drawText(), so that measured heights match what is drawn.
constexpr float kLineSpacing = 1.15f;  // line height per font size

constexpr Color kSliderTrack{0, 0, 0, 0.38f};
constexpr Color kSliderFill{0.32f, 0.74f, 0.36f, 0.9f};
constexpr Color kBarBack{0.08f, 0.08f, 0.08f, 0.7f};
constexpr Color kBarUpgrades{0.95f, 0.75f, 0.22f, 0.95f};
constexpr Color kBarFull{0.30f, 0.85f, 0.32f, 1};
constexpr Color kBarLow{0.92f, 0.22f, 0.18f, 1};
constexpr Color kFieldBorder{0.45f, 0.48f, 0.55f, 1};
constexpr Color kDisabledShade{0.1f, 0.1f, 0.1f, 0.4f};
// A button whose action cannot succeed now: washed out to grey, still pressable.
constexpr Color kCannotActShade{0.42f, 0.42f, 0.45f, 0.62f};

// NaN is handled apart because std::clamp passes it through, and converting it to an integer is
// undefined.
ImU32 toU32(Color c) {
  auto clamp01 = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
  return ImGui::ColorConvertFloat4ToU32(ImVec4(clamp01(c.r), clamp01(c.g), clamp01(c.b), clamp01(c.a)));
}

// Tints channel by channel, alpha included: a half-transparent tint halves the opacity of what it
// is applied to.
Color times(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Color darker(Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
float luminance(Color c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

// Returns the first enabled component that is a T or derives from it, passing over disabled ones,
// or null if there is none.
template <class T>
const T* enabledComponent(const GameObject& obj) {
  for (const auto& c : obj.components())
    if (auto* t = dynamic_cast<const T*>(c.get()); t && t->enabled) return t;
  return nullptr;
}

// A direct child shows a text over the element (a price under its product's picture).
bool hasCaption(const GameObject& obj) {
  for (size_t i = 0; i < obj.childCount(); ++i) {
    const GameObject* child = obj.child(i);
    if (child->activeSelf() && enabledComponent<Text>(*child)) return true;
  }
  return false;
}

// The search starts at the parent, so a window does not clip itself. Disabled windows are passed
// over, and the nearest enabled one wins.
const GameObject* clipWindowAbove(const GameObject& obj) {
  for (const GameObject* o = obj.parent(); o; o = o->parent())
    if (const ClipWindow* window = o->getComponent<ClipWindow>(); window && window->enabled) return o;
  return nullptr;
}

// A quarter of the height, up to 18: a button 40 high gets 10, and the cap is reached at 72.
float buttonRounding(const Rect& r) { return std::min(r.height * 0.25f, 18.0f); }

// Keeps NaN, infinite and negative sizes out of the draw list; a zero size passes.
bool finiteRect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width >= 0 && r.height >= 0;
}

const char* fontFile() {
  for (const char* path : kFontFiles) {
    std::error_code ec;
    // The error_code overload does not throw, so an unreadable directory simply counts as absent.
    if (std::filesystem::exists(path, ec)) return path;
  }
  return nullptr;
}

}  // namespace

// Bakes each size multiplied by the pixel scale but records the unscaled size, so that fontFor()
// compares in the same units as the callers' text sizes. If no file is found or none loads,
// ImGui's built-in font is stored, so fonts_ is not left empty.
void UIRenderer::loadFonts(float pixelScale) {
  ImGuiIO& io = ImGui::GetIO();
  // The atlas reads the ranges when it is built, at the first frame: they must outlive this call.
  static ImVector<ImWchar> ranges;
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(io.Fonts->GetGlyphRangesCyrillic());
  builder.AddText(kExtraGlyphs);
  builder.AddText(lookSymbols());
  // The vector is static and BuildRanges() appends, so the ranges of an earlier call must go
  // first.
  ranges.clear();
  builder.BuildRanges(&ranges);

  fonts_.clear();
  const char* path = fontFile();
  if (!path) {
    std::cerr << "kestrune: DejaVu Sans is not installed (fonts-dejavu-core); Cyrillic texts will not show\n";
    fonts_.push_back({io.Fonts->AddFontDefault(), 13});
    return;
  }
  // A missing or absurdly small scale, or NaN, falls back to 1 instead of baking unreadable
  // glyphs.
  const float scale = pixelScale > 0.1f ? pixelScale : 1.0f;
  for (float size : kFontSizes) {
    ImFontConfig config;
    config.OversampleH = 2;
    config.OversampleV = 1;
    if (ImFont* font = io.Fonts->AddFontFromFileTTF(path, size * scale, &config, ranges.Data))
      fonts_.push_back({font, size});
  }
  if (fonts_.empty()) fonts_.push_back({io.Fonts->AddFontDefault(), 13});
}

// Relies on fonts_ being in ascending order and not empty. With all sizes loaded, a text of 25
// takes the 30 font scaled down, and one of 80 takes the 64 font scaled up.
ImFont* UIRenderer::fontFor(float size) const {
  for (const Font& f : fonts_)
    if (f.size >= size) return f.font;
  return fonts_.back().font;
}

// Flips the vertical axis: with a screen 720 high and a zero origin, y = 700 becomes 20. A
// rectangle's top-left corner in the list is therefore toList({r.x, r.y + r.height}), the form
// used throughout.
ImVec2 UIRenderer::toList(Vec2 screen) const {
  return {origin_.x + screen.x, origin_.y + static_cast<float>(Screen::height) - screen.y};
}

void UIRenderer::fillRect(const Rect& r, Color c, float rounding) {
  if (c.a <= 0.001f) return;
  list_->AddRectFilled(toList({r.x, r.y + r.height}), toList({r.x + r.width, r.y}), toU32(c), rounding);
}

void UIRenderer::draw(World& world, ImDrawList& list, Vec2 origin, const std::vector<GameObject*>& hpBars,
                      const InputField* focused, double time) {
  if (fonts_.empty()) return;
  list_ = &list;
  origin_ = origin;
  time_ = time;
  // The last argument intersects with the clip already in force, so drawing cannot leave the
  // caller's area. Each push needs its matching pop before returning.
  list.PushClipRect(toList({0, static_cast<float>(Screen::height)}), toList({static_cast<float>(Screen::width), 0}),
                    true);
  // Without a main camera there is nothing to project with, so the world markers are left out and
  // only the interface is drawn.
  if (const Camera* camera = Camera::main()) {
    for (const GameObject* bar : hpBars)
      if (bar->activeInHierarchy()) drawHpBar(*bar, *camera);
    if (unitBars)
      for (const SceneList::UnitBar& bar : *unitBars) drawUnitBar(bar, *camera);
    if (levelBadges)
      for (const SceneList::LevelBadge& badge : *levelBadges) drawLevelBadge(badge, *camera);
  }
  elements_ = UISystem::visibleElements(world);
  for (const GameObject* obj : elements_) {
    // An entry of a scrolling list shows only inside the list's window.
    const GameObject* window = clipWindowAbove(*obj);
    if (window) {
      // Narrows the clip for this one element; a row half outside the window is cut at its edge.
      const Rect w = UISystem::rectOf(*window);
      list.PushClipRect(toList({w.x, w.y + w.height}), toList({w.x + w.width, w.y}), true);
    }
    drawElement(*obj, focused, time);
    if (window) list.PopClipRect();
  }
  list.PopClipRect();
  // The list belongs to the caller and is valid only during the call; the drawing helpers must not
  // run outside it.
  list_ = nullptr;
}

// Projects the bar's centre, ends and upper edge to find its size on screen, then draws it upright
// and flat there whatever its tilt in the world. The object needs two children: the first holds
// the upgrades slider, the second the hit points.
void UIRenderer::drawHpBar(const GameObject& bar, const Camera& camera) {
  const Transform& t = bar.transform;
  const Vec3 centre = t.position(), s = t.lossyScale();
  const Vec3 halfRight = t.right() * (s.x * 0.5f), halfUp = t.up() * (s.y * 0.5f);
  const Vec3 c = camera.worldToScreenPoint(centre), l = camera.worldToScreenPoint(centre - halfRight),
             r = camera.worldToScreenPoint(centre + halfRight), u = camera.worldToScreenPoint(centre + halfUp);
  // A point behind the camera projects to a meaningless place, so the whole bar is dropped.
  if (c.z <= 0 || l.z <= 0 || r.z <= 0) return;
  const float width = std::hypot(r.x - l.x, r.y - l.y);
  const float height = std::max(5.0f, 2 * std::hypot(u.x - c.x, u.y - c.y));
  // Written as a negated range so that a NaN width is rejected too, along with specks and bars
  // blown up by being very near the camera.
  if (!(width > 2 && width < 4 * static_cast<float>(Screen::width))) return;
  const Rect back{c.x - width / 2, c.y - height / 2, width, height};
  fillRect({back.x - 1, back.y - 1, back.width + 2, back.height + 2}, kBarBack, 2);
  const Slider* upgrades = bar.child(0)->getComponent<Slider>();
  const Slider* hp = bar.child(1)->getComponent<Slider>();
  if (upgrades && bar.child(0)->activeInHierarchy())
    fillRect({back.x, back.y, back.width * upgrades->normalizedValue(), back.height}, kBarUpgrades, 2);
  // Drawn after the upgrades fill and so over it. The colour runs from red to green with the
  // value: at 0.5 it is about (0.61, 0.54, 0.25).
  if (hp && bar.child(1)->activeInHierarchy()) {
    const float v = hp->normalizedValue();
    fillRect({back.x, back.y, back.width * v, back.height}, mix(kBarLow, kBarFull, v), 2);
  }
}

void UIRenderer::drawUnitBar(const SceneList::UnitBar& bar, const Camera& camera) {
  const Vec3 c = camera.worldToScreenPoint(bar.top);
  const Vec3 side = camera.worldToScreenPoint(bar.top + camera.transform().right() * (bar.width * 0.5f));
  if (c.z <= 0 || side.z <= 0) return;
  // Half the width is projected and doubled, then held between 14 and 60 pixels, so that distant
  // units keep a readable bar and near ones do not fill the view.
  const float width = std::clamp(2 * std::hypot(side.x - c.x, side.y - c.y), 14.0f, 60.0f);
  const Rect back{c.x - width / 2, c.y, width, 4};
  fillRect({back.x - 1, back.y - 1, back.width + 2, back.height + 2}, kBarBack, 1);
  fillRect({back.x, back.y, back.width * bar.health, back.height}, mix(kBarLow, kBarFull, bar.health), 1);
}

void UIRenderer::drawLevelBadge(const SceneList::LevelBadge& badge, const Camera& camera) {
  const Vec3 c = camera.worldToScreenPoint(badge.top);
  if (c.z <= 0) return;
  // Room for the longest 32-bit value: a sign, ten digits and the terminating zero.
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", badge.level);
  // A gold disc with the level in it, beside the top of the model.
  const float side = 22;
  const Rect r{c.x + 8, c.y + 4, side, side};
  // A square whose rounding is half its side comes out as a disc; this slightly larger one behind
  // forms the rim.
  fillRect({r.x - 1, r.y - 1, r.width + 2, r.height + 2}, {0.2f, 0.14f, 0.02f, 0.9f}, side / 2 + 1);
  fillRect(r, {0.98f, 0.80f, 0.22f, 1}, side / 2);
  drawText(digits, {0.2f, 0.12f, 0.02f, 1}, 16, Text::Align::Center, r, false, false);
}

// The order sets what covers what: picture, slider, field, text, then the shade over them all. A
// button without an enabled image gets only an outline in its own colour. When a button is both
// not interactable and unable to act, the first shade is the one shown.
void UIRenderer::drawElement(const GameObject& obj, const InputField* focused, double time) {
  const Rect r = UISystem::rectOf(obj);
  if (!finiteRect(r)) return;
  const UIButton* button = enabledComponent<UIButton>(obj);
  if (const Image* image = enabledComponent<Image>(obj)) drawImage(*image, r, button != nullptr, hasCaption(obj));
  else if (button)
    list_->AddRect(toList({r.x, r.y + r.height}), toList({r.x + r.width, r.y}), toU32(button->color), buttonRounding(r),
                   0, 2);
  if (const Slider* slider = enabledComponent<Slider>(obj)) drawSlider(*slider, obj, r);
  if (const InputField* field = enabledComponent<InputField>(obj)) drawInputField(*field, r, field == focused, time);
  if (const Text* text = enabledComponent<Text>(obj))
    drawText(text->text, text->color, static_cast<float>(text->fontSize), text->alignment, r);
  if (button && !button->interactable) fillRect(r, kDisabledShade, buttonRounding(r));
  else if (button && !button->canAct) fillRect(r, kCannotActShade, buttonRounding(r));
}

// Looks are cached by the sprite's address, so its name is parsed once per language. The returned
// reference lasts until the cache is cleared by a language change.
const PictureLook& UIRenderer::lookOf(const Sprite& sprite) {
  // Building names follow the language: start over when it changes.
  if (looksLanguage_ != ShownText::currentLanguage()) {
    looks_.clear();
    looksLanguage_ = ShownText::currentLanguage();
  }
  auto it = looks_.find(&sprite);
  if (it != looks_.end()) return it->second;
  PictureLook look = pictureLook(sprite.name);
  if (look.translateLabel) {
    look.label = ShownText::text(look.label);
    // The picture of a building kind takes the colour its model has on the field.
    look.color = buildingPictureColor(productPicturePart(sprite.name));
  }
  return looks_.emplace(&sprite, std::move(look)).first->second;
}

bool UIRenderer::drawArt(const Sprite& sprite, const Rect& r, Color tint) {
  if (tint.a <= 0.001f) return !pictureSvg(sprite.name).empty();
  // Sized in physical pixels and rounded up, so the picture stays sharp: a width of 50.4 at scale
  // 2 asks for 101.
  const int w = static_cast<int>(std::ceil(r.width * pixelScale_)),
            h = static_cast<int>(std::ceil(r.height * pixelScale_));
  const unsigned tex = pictures_.texture(sprite.name, w, h, pixelScale_);
  if (!tex) return false;
  list_->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)), toList({r.x, r.y + r.height}),
                  toList({r.x + r.width, r.y}), ImVec2(0, 0), ImVec2(1, 1), toU32(tint));
  return true;
}

// A ring that spreads and fades one and a half times a second. Halfway through a cycle it stands 7
// outside the rectangle at half its starting opacity.
void UIRenderer::drawPulse(const Rect& r, Color c, float rounding) {
  // Reduced to a fraction in double before narrowing to float, so that the motion stays smooth
  // after a long run.
  const float phase = static_cast<float>(std::fmod(time_ * 1.5, 1.0));
  const float grow = 2 + 10 * phase;
  list_->AddRect(toList({r.x - grow, r.y + r.height + grow}), toList({r.x + r.width + grow, r.y - grow}),
                 toU32({c.r, c.g, c.b, 0.9f * (1 - phase) * c.a}), rounding + grow, 0, 3);
}

void UIRenderer::drawImage(const Image& image, const Rect& r, bool button, bool captioned) {
  if (!image.sprite) return fillRect(r, image.color, button ? buttonRounding(r) : 0);
  const PictureLook& look = lookOf(*image.sprite);
  const float rounding = button || look.rounded ? buttonRounding(r) : 0;
  // The picture of our own; the stand-in look only for a sprite without one.
  if (drawArt(*image.sprite, r, image.color)) {
    if (look.pulse) drawPulse(r, times(look.color, image.color), rounding);
    return;
  }
  if (look.kind != PictureLook::Kind::Plain) return drawPicture(look, image, r, rounding, captioned);
  const Color c = times(look.color, image.color);
  fillRect(r, c, rounding);
  if (look.pulse) drawPulse(r, c, rounding);
  if (button && c.a > 0.01f) {
    // A lighter top half and a dark rim: reads as a button without art.
    fillRect({r.x + 3, r.y + r.height * 0.5f, r.width - 6, r.height * 0.5f - 3}, {1, 1, 1, 0.10f * c.a},
             rounding * 0.8f);
    list_->AddRect(toList({r.x, r.y + r.height}), toList({r.x + r.width, r.y}), toU32(darker(c, 0.55f)), rounding, 0,
                   2);
  }
}

void UIRenderer::drawArrow(const Rect& r, Color color) {
  // Bobs towards what it points at.
  const float bob = r.height * 0.08f * static_cast<float>(std::sin(time_ * 5.0));
  // Top and tip move together, so the arrow keeps its shape and may leave its rectangle by 8% of
  // the height. At a height of 100 the head takes the lower 55 and the shaft the other 45.
  const float cx = r.x + r.width / 2, top = r.y + r.height - bob, bottom = r.y - bob;
  const float headTop = bottom + r.height * 0.55f;
  const ImU32 fill = toU32(color), rim = toU32({0.1f, 0.1f, 0.1f, 0.8f * color.a});
  const ImVec2 head[3] = {toList({r.x + r.width * 0.1f, headTop}), toList({r.x + r.width * 0.9f, headTop}),
                          toList({cx, bottom})};
  const ImVec2 shaftMin = toList({cx - r.width * 0.16f, top}), shaftMax = toList({cx + r.width * 0.16f, headTop});
  list_->AddRectFilled(shaftMin, shaftMax, fill);
  list_->AddRect(shaftMin, shaftMax, rim, 0, 0, 2);
  list_->AddTriangleFilled(head[0], head[1], head[2], fill);
  list_->AddTriangle(head[0], head[1], head[2], rim, 2);
}

void UIRenderer::drawPicture(const PictureLook& look, const Image& image, const Rect& r, float rounding,
                             bool captioned) {
  if (look.kind == PictureLook::Kind::Arrow) return drawArrow(r, times(look.color, image.color));
  if (look.kind == PictureLook::Kind::Symbol) {
    // A symbol takes the image's colour alone; the look's own colour is not mixed in.
    drawText(look.label, image.color, std::max(8.0f, r.height * 0.8f), Text::Align::Center, r);
    return;
  }
  const Color tile = times(look.color, image.color);
  fillRect(r, tile, std::max(rounding, std::min(r.width, r.height) * 0.2f));
  if (look.label.empty() || tile.a < 0.05f) return;
  // Dark ink on bright tiles and white on the others, with the tile's alpha so that both fade
  // together.
  const Color ink = luminance(tile) > 0.55f ? Color{0.08f, 0.08f, 0.1f, tile.a} : Color{1, 1, 1, tile.a};
  // y points up, so raising the lower edge frees the bottom 38% for the caption: a tile 60 high
  // keeps 33.2 for its label.
  const float captionRoom = captioned ? r.height * 0.38f : 0;
  const Rect inner{r.x + 3, r.y + 2 + captionRoom, std::max(0.0f, r.width - 6),
                   std::max(0.0f, r.height - 4 - captionRoom)};
  drawText(look.label, ink, std::clamp(r.height * 0.36f, 9.0f, 26.0f), Text::Align::Center, inner, false, false);
}

void UIRenderer::drawSlider(const Slider& slider, const GameObject& obj, const Rect& r) {
  fillRect(r, kSliderTrack, std::min(6.0f, r.height / 2));
  // A stock row's bar takes its product's colour, from the picture beside it.
  Color fill = kSliderFill;
  // Searches the slider's siblings and takes the first picture whose look is a tile; if there is
  // none, the default green stays.
  if (const GameObject* parent = obj.parent())
    for (size_t i = 0; i < parent->childCount(); ++i) {
      const Image* picture = parent->child(i)->getComponent<Image>();
      if (picture && picture->sprite && lookOf(*picture->sprite).kind == PictureLook::Kind::Tile) {
        fill = lookOf(*picture->sprite).color;
        fill.a = 0.6f;
        break;
      }
    }
  fillRect({r.x, r.y, r.width * slider.normalizedValue(), r.height}, fill, std::min(6.0f, r.height / 2));
}

void UIRenderer::drawInputField(const InputField& field, const Rect& r, bool focused, double time) {
  list_->AddRect(toList({r.x, r.y + r.height}), toList({r.x + r.width, r.y}),
                 toU32(focused ? Color{0.25f, 0.55f, 0.95f, 1} : kFieldBorder), 4, 0, focused ? 2.5f : 1.5f);
  const float size = std::clamp(r.height * 0.6f, 12.0f, 28.0f);
  const Rect inner{r.x + 8, r.y + 4, std::max(0.0f, r.width - 16), std::max(0.0f, r.height - 8)};
  // Tall fields write from the top like a text area, others centre a single line. A height of 40
  // gives size 24 and 32 of room against a limit of 60, so it is centred; a height of 100 gives
  // size 28 and 92 against 70, so it starts at the top.
  const bool top = inner.height > size * 2.5f;
  Vec2 caret{};
  drawText(field.text, field.color, size, Text::Align::Left, inner, top, false, focused ? &caret : nullptr);
  // Shown for the first 0.55 of each second. The caret position is already in list coordinates, so
  // it does not pass through toList().
  if (focused && std::fmod(time, 1.0) < 0.55)
    list_->AddLine({caret.x + 1, caret.y}, {caret.x + 1, caret.y + size}, toU32(field.color), 2);
}

// Uses the same size cap, font choice and wrapping as drawText(), and must be kept in step with
// it. Three lines at size 20 measure 69 high. It overwrites runs_ and layout_, the working storage
// drawText() also uses.
Vec2 UIRenderer::measureText(std::string_view text, float size, float width) {
  if (fonts_.empty() || !(size > 0)) return {};
  size = std::min(size, 400.0f);
  ImFont* font = fontFor(size);
  splitRichText(text, Color::white(), runs_);
  const MeasureText measure = [font, size](std::string_view s) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
  };
  layoutRichText(runs_, width, measure, layout_);
  float widest = 0;
  for (const TextLine& line : layout_.lines) widest = std::max(widest, line.width);
  return {widest, size * kLineSpacing * static_cast<float>(layout_.lines.size())};
}

void UIRenderer::drawText(std::string_view text, Color color, float size, Text::Align align, const Rect& r, bool top,
                          bool shadow, Vec2* caret) {
  // Empty text still goes on when a caret is wanted, so that an empty focused field can place its
  // cursor.
  if (!(size > 0) || (text.empty() && !caret)) return;
  size = std::min(size, 400.0f);
  ImFont* font = fontFor(size);
  splitRichText(text, color, runs_);
  const MeasureText measure = [font, size](std::string_view s) {
    // FLT_MAX and 0 turn off ImGui's own limits and wrapping, since layoutRichText() breaks the
    // lines. The end pointer is passed because a string_view need not be zero-terminated.
    return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
  };
  layoutRichText(runs_, r.width, measure, layout_);
  const float lineHeight = size * kLineSpacing;
  const float total = lineHeight * static_cast<float>(layout_.lines.size());
  const ImVec2 topLeft = toList({r.x, r.y + r.height});
  // Here y points down. A single line of size 20 in a box 60 high has a line height of 23: 18.5 to
  // centre it plus 1.5 of half spacing puts the glyphs from 20 to 40. Text taller than a centred
  // box spills out equally above and below.
  float y = topLeft.y + (top ? 0 : (r.height - total) / 2) + (lineHeight - size) / 2;
  // Only light text gets a shadow, judged by the base colour and not by the colours of single
  // pieces.
  const bool withShadow = shadow && luminance(color) > 0.5f;
  for (const TextLine& line : layout_.lines) {
    float x = topLeft.x;
    if (align == Text::Align::Center) x += (r.width - line.width) / 2;
    else if (align == Text::Align::Right) x += r.width - line.width;
    for (size_t i = line.firstPiece; i < line.firstPiece + line.pieceCount; ++i) {
      const TextPiece& p = layout_.pieces[i];
      const char* begin = p.text.data();
      const char* end = begin + p.text.size();
      if (withShadow)
        list_->AddText(font, size, {x + p.x + 1.5f, y + 1.5f}, toU32({0, 0, 0, 0.55f * p.color.a}), begin, end);
      list_->AddText(font, size, {x + p.x, y}, toU32(p.color), begin, end);
    }
    // Overwritten on each line, so it ends up after the last one.
    if (caret) *caret = {x + line.width, y};
    y += lineHeight;
  }
}
