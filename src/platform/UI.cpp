/*
 * Lays out canvas trees, finds the element under a point and turns mouse presses into button
 * handler calls. UILayoutPass is the one walk behind layout(), hit() and visibleElements(): it
 * stores rectangles and calls a visitor in drawing order, so the last match is the topmost. It
 * starts from a shared list that Canvas::onEnable and onDisable maintain. On a press, run()
 * remembers the button that buttonAt() finds, and a release clicks it if the pointer is still over
 * that button.
 */
#include "platform/UI.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/Audio.h"
#include "platform/Input.h"

namespace {

// Canvases whose object is active, in no particular order; the walk sorts them.
std::vector<Ref<Canvas>>& activeCanvases() {
  static std::vector<Ref<Canvas>> list;
  return list;
}

Rect screenRect() { return {0, 0, static_cast<float>(Screen::width), static_cast<float>(Screen::height)}; }

Canvas* canvasOf(const GameObject& obj) { return obj.getComponent<Canvas>(); }

bool hasCanvasAbove(const GameObject& obj) {
  for (const GameObject* p = obj.parent(); p; p = p->parent())
    if (canvasOf(*p)) return true;
  return false;
}

// Whether a comes before b in a depth-first walk of the scene.
bool sceneOrderBefore(const GameObject* a, const GameObject* b) {
  auto depth = [](const GameObject* o) {
    int d = 0;
    for (; o->parent(); o = o->parent()) ++d;
    return d;
  };
  // Lifts the deeper object to the other's depth, then both together until they share a parent,
  // where sibling indices decide. Two roots meet at a null parent. Equal inputs return false, as
  // std::sort requires of its comparison.
  int da = depth(a), db = depth(b);
  for (; da > db; --da) a = a->parent();
  if (a == b) return false;  // b is an ancestor of the original a
  for (; db > da; --db) b = b->parent();
  if (a == b) return true;  // a is an ancestor of the original b
  while (a->parent() != b->parent()) {
    a = a->parent();
    b = b->parent();
  }
  return a->siblingIndex() < b->siblingIndex();
}

bool drawsSomething(const GameObject& obj) {
  // Slider does not derive from Graphic, so it needs a test of its own.
  for (const auto& c : obj.components())
    if (c->enabled && (dynamic_cast<const Graphic*>(c.get()) || dynamic_cast<const Slider*>(c.get()))) return true;
  return false;
}

bool takesHits(const GameObject& obj) {
  for (const auto& c : obj.components())
    if (auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->enabled && g->raycastTarget) return true;
  return false;
}

UIButton* enabledButtonOn(const GameObject& obj) {
  for (const auto& c : obj.components())
    if (auto* b = dynamic_cast<UIButton*>(c.get()); b && b->enabled) return b;
  return nullptr;
}

// Where a rectangle of this size goes: the pivot at the anchors' reference point plus the offset.
Rect anchoredRect(const Rect& parent, const RectTransform& rt) {
  float x0 = parent.x + parent.width * rt.anchorMin.x;
  float x1 = parent.x + parent.width * rt.anchorMax.x;
  float y0 = parent.y + parent.height * rt.anchorMin.y;
  float y1 = parent.y + parent.height * rt.anchorMax.y;
  // sizeDelta is added to the span between the anchors. In a parent 800 wide at x 0, with pivot
  // 0.5 and no offset, both anchors at 0.5 and a delta of 100 give x 350 and width 100; anchors 0
  // and 1 with a delta of -20 give x 10 and width 780.
  float w = std::max(0.0f, x1 - x0 + rt.sizeDelta.x);
  float h = std::max(0.0f, y1 - y0 + rt.sizeDelta.y);
  float pivotX = x0 + (x1 - x0) * rt.pivot.x + rt.anchoredPosition.x;
  float pivotY = y0 + (y1 - y0) * rt.pivot.y + rt.anchoredPosition.y;
  return {pivotX - w * rt.pivot.x, pivotY - h * rt.pivot.y, w, h};
}

// Hands out the slots of a list or grid parent, from its top-left corner.
class LayoutSlots {
 public:
  LayoutSlots(const Rect& parent, const RectTransform* rt) : parent_(parent) {
    if (!rt) return;
    mode_ = rt->layout;
    spacing_ = rt->spacing;
    cell_ = {std::max(0.0f, rt->cellSize.x), std::max(0.0f, rt->cellSize.y)};
    if (mode_ == RectTransform::Layout::Grid) {
      float step = cell_.x + spacing_;
      // The last column needs no spacing after it, hence the one added to the width: 320 wide with
      // cells of 100 and spacing 10 gives 330 / 110 = 3 columns.
      float fit = step > 0 ? std::floor((parent.width + spacing_) / step) : 1.0f;
      if (!(fit >= 1)) fit = 1;  // also a NaN
      // The cap keeps the cast within int, and the minimum of 1 above keeps next() from dividing
      // by zero.
      columns_ = static_cast<int>(std::min(fit, 100000.0f));
    }
  }
  bool active() const { return mode_ != RectTransform::Layout::None; }

  Rect next(const RectTransform& child) {
    float top = parent_.y + parent_.height;
    float w = std::max(0.0f, child.sizeDelta.x), h = std::max(0.0f, child.sizeDelta.y);
    switch (mode_) {
      case RectTransform::Layout::Vertical: {
        // The origin is at the bottom, so a column grows by subtracting: with top 600, heights of
        // 50 and spacing 10, the children get y 550 and then 490.
        Rect r{parent_.x, top - offset_ - h, w, h};
        offset_ += h + spacing_;
        return r;
      }
      case RectTransform::Layout::Horizontal: {
        Rect r{parent_.x + offset_, top - h, w, h};
        offset_ += w + spacing_;
        return r;
      }
      case RectTransform::Layout::Grid: {
        // Cells fill row by row: with 3 columns, index 4 lands in column 1 of row 1, counting from
        // 0.
        int col = index_ % columns_, row = index_ / columns_;
        ++index_;
        return {parent_.x + static_cast<float>(col) * (cell_.x + spacing_),
                top - static_cast<float>(row) * (cell_.y + spacing_) - cell_.y, cell_.x, cell_.y};
      }
      case RectTransform::Layout::None: break;
    }
    return anchoredRect(parent_, child);
  }

 private:
  Rect parent_;
  RectTransform::Layout mode_ = RectTransform::Layout::None;
  float spacing_ = 0;
  Vec2 cell_;
  int columns_ = 1;
  int index_ = 0;
  float offset_ = 0;
};

}  // namespace

// One walk over every visible UI tree in drawing order: lays out each rectangle and shows
// each active object with its rectangle and canvas to the visitor.
struct UILayoutPass {
  template <class Visit>
  static void run(Visit& visit) {
    // The static belongs to the template instance, so each visitor type has its own list. A
    // visitor that started a walk with its own type would refill the list being looped over.
    static std::vector<Canvas*> roots;  // reused: no allocation per frame
    collectRootCanvases(roots);
    for (Canvas* canvas : roots) {
      GameObject& obj = *canvas->gameObject();
      Rect rect = screenRect();
      if (auto* rt = obj.getComponent<RectTransform>()) rt->rect_ = rect;
      visit(obj, rect, *canvas);
      walkChildren(obj, rect, *canvas, visit);
    }
  }

 private:
  static void collectRootCanvases(std::vector<Canvas*>& roots) {
    roots.clear();
    auto& all = activeCanvases();
    // Entries whose canvas is gone must be dropped first, because the loop below dereferences the
    // rest.
    std::erase_if(all, [](const Ref<Canvas>& c) { return !c; });
    for (const auto& ref : all) {
      Canvas* c = ref.get();
      if (c->isActiveAndEnabled() && c->gameObject()->inScene() && !hasCanvasAbove(*c->gameObject()))
        roots.push_back(c);
    }
    std::sort(roots.begin(), roots.end(), [](const Canvas* a, const Canvas* b) {
      // A higher sortingOrder is visited later and so lies on top; scene order settles ties.
      if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
      return sceneOrderBefore(a->gameObject(), b->gameObject());
    });
  }

  template <class Visit>
  static void walkChildren(GameObject& parent, const Rect& parentRect, const Canvas& canvas, Visit& visit) {
    LayoutSlots slots(parentRect, parent.getComponent<RectTransform>());
    for (size_t i = 0; i < parent.childCount(); ++i) {
      GameObject& child = *parent.child(i);
      // Skipped children take no slot, so a list closes up when one of them is hidden. Nested
      // canvases and children without a RectTransform take none either.
      if (!child.activeInHierarchy() || !child.alive()) continue;
      const Canvas* childCanvas = &canvas;
      Rect rect = parentRect;
      auto* rt = child.getComponent<RectTransform>();
      if (const Canvas* nested = canvasOf(child)) {
        if (!nested->enabled) continue;  // a switched-off canvas hides its tree
        // Passing the nested canvas down makes its inputEnabled govern its own subtree instead of
        // the outer canvas's.
        childCanvas = nested;
        rect = screenRect();
      } else if (rt) {
        rect = slots.next(*rt);
      }
      // A child without a RectTransform hands its parent's rectangle on to its own children.
      if (rt) rt->rect_ = rect;
      visit(child, rect, *childCanvas);
      walkChildren(child, rect, *childCanvas, visit);
    }
  }
};

// ---------------------------------------------------------------- elements

namespace {

std::string stripColorTagsOnce(std::string_view s) {
  static constexpr std::string_view kOpen = "<color=", kClose = "</color>";
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '<') {
      if (s.substr(i, kClose.size()) == kClose) {
        i += kClose.size();
        continue;
      }
      if (s.substr(i, kOpen.size()) == kOpen) {
        // The search stops at '<' too, so in "<color=<color=red>" the first part stays as text and
        // the second is removed as a tag. An empty "<color=>" is also kept.
        size_t end = s.find_first_of("<>", i + kOpen.size());
        if (end != std::string_view::npos && s[end] == '>' && end > i + kOpen.size()) {
          i = end + 1;
          continue;
        }
      }
    }
    out += s[i++];
  }
  return out;
}

}  // namespace

std::string Text::plainText() const { return stripColorTagsOnce(text); }

std::string Text::withoutTags(std::string_view text) {
  std::string out = stripColorTagsOnce(text);
  // Removing one tag can join the halves of another: "<col</color>or=red>" becomes "<color=red>"
  // after one pass and empty after the next. A pass that changes the text shortens it, so the loop
  // ends.
  for (std::string next = stripColorTagsOnce(out); next != out; next = stripColorTagsOnce(out)) out = std::move(next);
  return out;
}

void Slider::setValue(float v) {
  // The bounds may be given in reverse. NaN would slip through the clamp below, so it becomes the
  // lower bound first.
  float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
  if (std::isnan(v)) v = lo;
  value = v < lo ? lo : (v > hi ? hi : v);
}

float Slider::normalizedValue() const {
  float span = maxValue - minValue;
  // The negated comparison catches a NaN span as well as one too small to divide by. Reversed
  // bounds work: from 10 to 0, the value 2.5 gives -7.5 / -10 = 0.75.
  if (!(std::fabs(span) > 1e-6f)) return 0;
  float n = (value - minValue) / span;
  if (std::isnan(n)) return 0;
  return n < 0 ? 0 : (n > 1 ? 1 : n);
}

namespace {
// Bytes of the UTF-8 sequence starting at i; a malformed byte counts as one character.
size_t codePointBytes(std::string_view s, size_t i) {
  auto lead = static_cast<unsigned char>(s[i]);
  size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end counts as one byte. The result is at least 1 and stays inside
  // the string, so prefixBytes() advances and terminates.
  if (i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Length in bytes of the first `limit` characters.
size_t prefixBytes(std::string_view s, int limit) {
  size_t i = 0;
  // For "aéb" and a limit of 2 this returns 3 bytes, so the cut does not split the é.
  for (int count = 0; i < s.size() && count < limit; ++count) i += codePointBytes(s, i);
  return i;
}
}  // namespace

void InputField::setText(std::string t) {
  // Cutting before the comparison means that typing past the limit of a full field leaves the text
  // equal and raises no change.
  if (characterLimit > 0) t.resize(prefixBytes(t, characterLimit));
  if (t == text) return;
  text = std::move(t);
  if (!onValueChanged) return;
  // Copies: the handler may replace itself or set the text again.
  auto handler = onValueChanged;
  std::string value = text;
  handler(value);
}

namespace {
// Handlers may destroy the button, hide its panel or add handlers: run a copy of the list.
void runHandlers(const std::vector<std::function<void()>>& handlers) {
  auto copy = handlers;
  for (auto& fn : copy)
    if (fn) fn();
}
}  // namespace

void UIButton::pointerDown() {
  if (!interactable || !isActiveAndEnabled()) return;
  Audio::play(kPressSound);
  runHandlers(onPointerDown);
}

void UIButton::click() {
  // Tested again at release, since the button may have been switched off or hidden after the
  // press.
  if (interactable && isActiveAndEnabled()) runHandlers(onClick);
}

void Canvas::onEnable() {
  auto& all = activeCanvases();
  // A canvas listed twice would have its whole tree visited twice in one walk.
  if (std::find(all.begin(), all.end(), this) == all.end()) all.emplace_back(this);
}

void Canvas::onDisable() {
  std::erase_if(activeCanvases(), [this](const Ref<Canvas>& c) { return !c || c == this; });
}

// ---------------------------------------------------------------- system

UISystem* UISystem::install(World& world) {
  if (auto* existing = world.system<UISystem>()) return existing;
  return world.addSystem(std::make_unique<UISystem>());
}

void UISystem::layout(World&) {
  // The walk itself stores the rectangles, so an empty visitor is enough.
  auto none = [](GameObject&, const Rect&, const Canvas&) {};
  UILayoutPass::run(none);
}

std::vector<GameObject*> UISystem::visibleElements(World&) {
  std::vector<GameObject*> out;
  auto collect = [&out](GameObject& obj, const Rect&, const Canvas&) {
    if (drawsSomething(obj)) out.push_back(&obj);
  };
  UILayoutPass::run(collect);
  return out;
}

GameObject* UISystem::hit(Vec2 screen, bool onlyInputCanvases) {
  if (!World::exists()) return nullptr;
  GameObject* top = nullptr;
  auto probe = [&](GameObject& obj, const Rect& rect, const Canvas& canvas) {
    // Elements on a canvas with input off are passed over, so they do not block what lies beneath
    // them.
    if (onlyInputCanvases && !canvas.inputEnabled) return;
    if (rect.contains(screen) && takesHits(obj)) top = &obj;  // later drawn wins
  };
  UILayoutPass::run(probe);
  return top;
}

bool UISystem::isPointerOverUI(Vec2 screen) { return hit(screen, true) != nullptr; }
bool UISystem::isPointerOverUI() { return isPointerOverUI(Input::mousePosition()); }

UIButton* UISystem::buttonAt(Vec2 screen) {
  // Bubbles up from the element hit, as far as the canvas at the top of its tree.
  for (GameObject* o = hit(screen, true); o; o = o->parent()) {
    // A button that is enabled but not interactable still ends the climb, so the press does not
    // fall through to a parent button.
    if (UIButton* b = enabledButtonOn(*o)) return b;
    if (canvasOf(*o) && !hasCanvasAbove(*o)) break;
  }
  return nullptr;
}

Rect UISystem::rectOf(const GameObject& obj) {
  for (const GameObject* o = &obj; o; o = o->parent()) {
    // Reads what the last walk stored and does no layout itself.
    if (canvasOf(*o)) return screenRect();
    if (auto* rt = o->getComponent<RectTransform>()) return rt->screenRect();
  }
  return {};
}

void UISystem::run(World& world, float) {
  const bool down = Input::getMouseButtonDown(0), up = Input::getMouseButtonUp(0);
  if (!down && !up) {
    layout(world);
    return;
  }
  const Vec2 pointer = Input::mousePosition();
  // The press is handled before the release, so both arriving in one frame can still make a click.
  if (down) {
    pressed_.reset();
    UIButton* b = buttonAt(pointer);
    if (b && b->interactable) {
      // Set before the handlers run, so that one calling cancelPress() takes effect.
      pressed_ = b;
      b->pointerDown();
    }
  }
  if (up) {
    Ref<UIButton> pressed = pressed_;
    // Cleared before click() so that its handlers find no press in progress. Pressing one button
    // and releasing over another clicks neither.
    pressed_.reset();
    UIButton* b = pressed.get();
    if (b && buttonAt(pointer) == b) b->click();
  }
}
