#pragma once
// The UI model: elements are components on objects under a Canvas. The UI layer lays
// them out and hit-tests them without a window; the renderer only draws them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ActiveList.h"
#include "platform/GameObject.h"
#include "platform/World.h"

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;  // screen pixels, origin bottom-left
  bool contains(Vec2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
};

// An anchored rectangle: anchors and pivot in parent fractions, offsets in pixels.
class RectTransform : public Component {
 public:
  KESTRUNE_COMPONENT(RectTransform)
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 sizeDelta{100, 100};
  // Lay children out in a column or row instead of by their own anchors.
  enum class Layout { None, Vertical, Horizontal, Grid } layout = Layout::None;
  float spacing = 0;
  Vec2 cellSize{100, 100};  // grid layout

  // The rectangle on screen after the last layout pass.
  Rect screenRect() const { return rect_; }

 private:
  friend class UISystem;
  friend struct UILayoutPass;  // the layout walk in UI.cpp
  Rect rect_;
};

// A window that shows what lies under it only within its own rectangle (a list scrolled
// in it): the nearest enabled one above an element clips its drawing.
class ClipWindow : public Component {
 public:
  KESTRUNE_COMPONENT(ClipWindow)
};

// A UI element that can be drawn and hit-tested.
class Graphic : public Component {
 public:
  Color color = Color::white();
  bool raycastTarget = true;
};

class Text : public Graphic {
 public:
  KESTRUNE_COMPONENT(Text)
  // May hold rich-text colour tags: <color=lime>...</color>.
  std::string text;
  int fontSize = 28;
  enum class Align { Left, Center, Right } alignment = Align::Center;
  Text() { raycastTarget = false; }
  // The text without its colour tags.
  std::string plainText() const;
  // A text from elsewhere (another player's name or message) made safe to show: no
  // colour tag in it takes effect, also none that removing one would put together.
  static std::string withoutTags(std::string_view text);
};

// The texts the view writes itself (a building kind's name on its picture) in the player's
// language. The game's texts set both; unset, a key is shown as it stands.
struct ShownText {
  // The text of key in the current language.
  static inline std::string (*of)(std::string_view key) = nullptr;
  // The current language's name: when it changes, the view writes its texts anew.
  static inline const std::string* language = nullptr;

  static std::string text(std::string_view key) { return of ? of(key) : std::string(key); }
  static std::string_view currentLanguage() { return language ? std::string_view(*language) : std::string_view(); }
};

class Image : public Graphic {
 public:
  KESTRUNE_COMPONENT(Image)
  const Sprite* sprite = nullptr;
};

class Slider : public Component {
 public:
  KESTRUNE_COMPONENT(Slider)
  float minValue = 0;
  float maxValue = 1;
  float value = 0;  // kept within [minValue, maxValue] by setValue
  void setValue(float v);
  float normalizedValue() const;

  // Every Slider enabled on an active object of the scene (the view finds the health
  // bars by theirs).
  static const std::vector<Slider*>& active() { return ActiveList<Slider>::all(); }
  void onEnable() override { listed_.join(this); }
  void onDisable() override { listed_.leave(); }
  void onDestroy() override { listed_.leave(); }

 private:
  ActiveList<Slider> listed_;
};

class InputField : public Graphic {
 public:
  KESTRUNE_COMPONENT(InputField)
  std::string text;
  int characterLimit = 0;  // 0: no limit
  std::function<void(const std::string&)> onValueChanged;
  void setText(std::string t);
};

// A button: pointer-down when the pointer goes down on it, click when the pointer is
// released over the button it went down on.
class UIButton : public Graphic {
 public:
  KESTRUNE_COMPONENT(UIButton)
  bool interactable = true;
  // False: the action cannot succeed now (its price is missing, a match runs) and the
  // button is drawn so; a press still reaches it, so that its action can say why.
  bool canAct = true;
  std::vector<std::function<void()>> onPointerDown;
  std::vector<std::function<void()>> onClick;
  // The Buttons action the button is bound to, for the driver and the renderer.
  std::string action;
  static constexpr const char* kPressSound = "ButtonPress";  // heard when a finger goes down on it
  void pointerDown();
  void click();
};

// The root of a UI tree; its rectangle is the whole screen. A disabled canvas hides its tree.
class Canvas : public Component {
 public:
  KESTRUNE_COMPONENT(Canvas)
  bool inputEnabled = true;  // off: the canvas's buttons do not react
  int sortingOrder = 0;
  // Active canvases are known to the UI layer without searching the scene.
  void onEnable() override;
  void onDisable() override;
};

// Lays out every canvas each frame and delivers pointer events to UI buttons.
// Rectangles are recomputed by run(), layout(), hit() and visibleElements(), so a query
// made mid-frame sees panels shown or moved earlier in the same frame.
class UISystem : public WorldSystem {
 public:
  // Adds the UI layer to the world (once; later calls return the same system).
  static UISystem* install(World& world);

  Phase phase() const override { return Phase::Input; }
  void run(World& world, float dt) override;

  // Whether the pointer is over a UI element that takes hits, on a canvas with input on.
  static bool isPointerOverUI();
  static bool isPointerOverUI(Vec2 screen);
  // The topmost element under a screen point, or nullptr.
  static GameObject* hit(Vec2 screen, bool onlyInputCanvases = true);
  // Recomputes every rectangle now (also done each frame).
  static void layout(World& world);
  // Visible UI elements in drawing order (parents before children, siblings in order).
  static std::vector<GameObject*> visibleElements(World& world);

  // The button a press at this point goes to: the nearest enabled UIButton on the topmost
  // hit element or its parents, on a canvas with input on; nullptr when there is none.
  static UIButton* buttonAt(Vec2 screen);
  // The rectangle an object occupies after the last layout: its RectTransform's, else its
  // nearest laid-out parent's; the screen for a canvas; empty when not under a canvas.
  static Rect rectOf(const GameObject& obj);
  // The current press will not end in a click (a list the finger started to scroll).
  void cancelPress() { pressed_.reset(); }

 private:
  Ref<UIButton> pressed_;  // the button the current press went down on
};
