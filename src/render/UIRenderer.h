#pragma once
// The interface part of a frame: the UI model's visible elements in drawing order, and
// the hit-point bars over the scene, drawn with Dear ImGui's draw lists.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/UI.h"
#include "render/Looks.h"
#include "render/Pictures.h"
#include "render/RichText.h"
#include "render/SceneList.h"

struct ImDrawList;
struct ImFont;
struct ImVec2;
class World;
class GameObject;
class Camera;

class UIRenderer {
 public:
  // Loads the interface font (DejaVu Sans with Cyrillic and the game's symbols) into
  // ImGui's atlas; needs an ImGui context. Falls back to ImGui's own font, with a
  // warning, when no DejaVu Sans is installed.
  void loadFonts(float pixelScale);

  // Draws into `list`; screen pixels map to list units with `origin` added (the list's
  // y grows downwards). `focused` is the input field that takes typing, if any.
  void draw(World& world, ImDrawList& list, Vec2 origin, const std::vector<GameObject*>& hpBars,
            const InputField* focused, double time);

  // The health bars of damaged units, drawn under the interface with the buildings' bars.
  const std::vector<SceneList::UnitBar>* unitBars = nullptr;
  const std::vector<SceneList::LevelBadge>* levelBadges = nullptr;

  // The room a text takes as drawText lays it out in a box `width` wide: the widest
  // line and the height of all lines. Needs loadFonts and a built font atlas.
  Vec2 measureText(std::string_view text, float size, float width);

  // Drawable pixels per screen pixel: pictures are drawn at the size they show.
  void setPixelScale(float scale) { pixelScale_ = scale > 0.05f ? scale : 1.0f; }

 private:
  struct Font {
    ImFont* font = nullptr;
    float size = 0;
  };
  ImFont* fontFor(float size) const;
  ImVec2 toList(Vec2 screen) const;
  void fillRect(const Rect& r, Color c, float rounding);

  void drawHpBar(const GameObject& bar, const Camera& camera);
  void drawUnitBar(const SceneList::UnitBar& bar, const Camera& camera);
  void drawLevelBadge(const SceneList::LevelBadge& badge, const Camera& camera);
  void drawElement(const GameObject& obj, const InputField* focused, double time);
  void drawImage(const Image& image, const Rect& r, bool button, bool captioned);
  // `captioned`: a text of its own lies over the picture's lower part; the label moves up.
  void drawPicture(const PictureLook& look, const Image& image, const Rect& r, float rounding, bool captioned);
  void drawArrow(const Rect& r, Color color);
  // The sprite's own picture over r; false when it has none.
  bool drawArt(const Sprite& sprite, const Rect& r, Color tint);
  void drawPulse(const Rect& r, Color c, float rounding);
  void drawSlider(const Slider& slider, const GameObject& obj, const Rect& r);
  void drawInputField(const InputField& field, const Rect& r, bool focused, double time);
  // A text fitted into r: wrapped at its width, lines aligned, the block centred
  // vertically (or from the top when `top`), with a soft shadow for reading over the scene.
  void drawText(std::string_view text, Color color, float size, Text::Align align, const Rect& r, bool top = false,
                bool shadow = true, Vec2* caret = nullptr);
  const PictureLook& lookOf(const Sprite& sprite);

  std::vector<Font> fonts_;
  ImDrawList* list_ = nullptr;
  Vec2 origin_{};
  double time_ = 0;
  std::vector<TextRun> runs_;
  TextLayout layout_;
  std::unordered_map<const Sprite*, PictureLook> looks_;
  std::string looksLanguage_;
  PictureLook uncached_;
  std::vector<GameObject*> elements_;
  PictureTextures pictures_;
  float pixelScale_ = 1;
};
