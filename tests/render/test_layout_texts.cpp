// What the player reads: every text of every tutorial step fits its box and is covered
// by no button of the step, in both languages, measured with the interface's own font;
// the speech bubble leaves the stock rows and the small buttons free. Every picture and
// every sound the game names is made.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "army/Ammo.h"
#include "core/Assembling.h"
#include "core/GameFixture.h"
#include "platform/Effects.h"
#include "platform/UI.h"
#include "render/Pictures.h"
#include "render/Sound.h"
#include "render/UIRenderer.h"
#include "ui/Notice.h"
#include "ui/Training.h"
#include "ui/Translate.h"

namespace {

// Edges that merely touch do not count: a box from x 0 with width 10 and another starting at x 10
// fail the test 10 < 10, so neighbours may sit flush.
bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The walk starts at obj itself, so an object counts as its own ancestor. A text on the button's
// own object is thereby exempt, just like a label nested below it.
bool isAncestor(const GameObject* ancestor, const GameObject* obj) {
  for (const GameObject* o = obj; o; o = o->parent())
    if (o == ancestor) return true;
  return false;
}

std::string describe(const Rect& r) {
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.width) + " x " +
         std::to_string(r.height) + ")";
}

class LayoutTextsTest : public GameFixture {
 protected:
  void SetUp() override {
    freshDevice = true;
    startGame();
    step(3);
    // The context must exist before the fonts are loaded and the atlas built, since the atlas
    // belongs to ImGui's IO. Building it here gives measureText real glyph sizes without a frame
    // being drawn.
    ImGui::CreateContext();
    renderer = std::make_unique<UIRenderer>();
    renderer->loadFonts(1);
    ImGui::GetIO().Fonts->Build();
  }
  void TearDown() override {
    // The renderer goes first, while the ImGui context it was made under is still alive.
    renderer.reset();
    ImGui::DestroyContext();
    GameFixture::TearDown();
  }

  // Shows view `v` of the current step the way checkReady leaves it.
  void showView(GameObject& view, int v) {
    for (size_t i = 0; i < view.childCount(); ++i) {
      GameObject* part = view.child(i);
      // Only parts whose name starts with a digit belong to a view; the others keep the state they
      // were loaded with.
      if (part->name.empty() || !std::isdigit(static_cast<unsigned char>(part->name.front()))) continue;
      // The character after the number must not be another digit, so view 1 shows "1b" but not
      // "12b". When the name is just "1", the index equals its length and reads the terminating
      // null, which std::string allows.
      part->setActive(part->name.starts_with(std::to_string(v)) &&
                      !std::isdigit(static_cast<unsigned char>(part->name[std::to_string(v).size()])));
    }
  }

  // The text blocks of the view as drawn and the buttons shown with them.
  void expectReadable(GameObject& view, const std::string& where) {
    UISystem::layout(world());
    // Buttons are gathered in a pass of their own, because one that comes later in the tree can
    // still cover an earlier text.
    std::vector<const GameObject*> buttons;
    view.forEachInTree([&buttons](GameObject& o) {
      if (o.activeInHierarchy() && o.getComponent<UIButton>()) buttons.push_back(&o);
    });
    view.forEachInTree([&](GameObject& o) {
      const Text* text = o.getComponent<Text>();
      if (!text || !o.activeInHierarchy() || text->text.empty()) return;
      const Rect box = UISystem::rectOf(o);
      // The height depends on the box's width, which is why the width is passed in. The checks
      // below grant half a unit for rounding.
      const Vec2 used = renderer->measureText(text->text, static_cast<float>(text->fontSize), box.width);
      SCOPED_TRACE(where + " " + o.path() + " \"" + text->plainText() + "\"");
      EXPECT_LE(used.x, box.width + 0.5f) << "wider than its box";
      EXPECT_LE(used.y, box.height + 0.5f) << "taller than its box " << describe(box);
      // Drawn centred in its box.
      const Rect block{box.x + (box.width - used.x) / 2, box.y + (box.height - used.y) / 2, used.x, used.y};
      for (const GameObject* b : buttons) {
        // A button's own label lies on it by design, so only foreign buttons count as covering.
        if (!isAncestor(b, &o)) {
          EXPECT_FALSE(overlaps(block, UISystem::rectOf(*b))) << "covered by " << b->path();
        }
      }
    });
  }

  std::unique_ptr<UIRenderer> renderer;
};

TEST_F(LayoutTextsTest, EveryTutorialTextFitsAndNoButtonCoversItInEitherLanguage) {
  Training& tr = *Training::TR;
  for (const char* language : {"English", "Russian"}) {
    // The language is switched before the steps are loaded, and every step is loaded again under
    // each language.
    Translate::changeLanguage(language);
    for (int s = 0; s < Training::kSteps; ++s) {
      tr.trainingId = s;
      tr.load();
      // Fetched anew after each load rather than kept from the previous step.
      GameObject* view = tr.training.get();
      ASSERT_NE(view, nullptr);
      // The bound is inclusive and never below 0: a count of 2 checks views 0, 1 and 2, and a
      // count of 0 or less still checks view 0.
      for (int v = 0; v <= std::max(0, Training::countViewOf(s)); ++v) {
        showView(*view, v);
        expectReadable(*view, std::string(language) + " step " + std::to_string(s) + " view " + std::to_string(v));
      }
    }
  }
}

TEST_F(LayoutTextsTest, TheSpeechBubbleLeavesTheStockRowsAndTheSmallButtonsFree) {
  Training& tr = *Training::TR;
  GameObject* all = world().find("Canvas/AllPanel");
  ASSERT_NE(all, nullptr);
  for (int s = 0; s < Training::kSteps; ++s) {
    tr.trainingId = s;
    tr.load();
    UISystem::layout(world());
    const GameObject* bubble = tr.training->find("0b");
    ASSERT_NE(bubble, nullptr);
    const Rect b = UISystem::rectOf(*bubble);
    for (size_t i = 0; i < all->childCount(); ++i) {
      const GameObject* part = all->child(i);
      // Looks at the part's own switch only, and at direct children of the panel; buttons nested
      // deeper are not compared here.
      if (!part->activeSelf()) continue;
      const bool stockRows = part->name == "Products";
      const bool button = part->getComponent<UIButton>() != nullptr;
      if (stockRows || button) {
        EXPECT_FALSE(overlaps(b, UISystem::rectOf(*part))) << "step " << s << ": the bubble covers " << part->path();
      }
    }
  }
}

TEST_F(LayoutTextsTest, TheNoticeLineFitsItsBandAndLeavesEveryButtonFree) {
  // Any text will do: the notice is raised only so that the band and line are laid out. The real
  // messages are then measured against that one box without being shown.
  Notice::show("x");
  step();
  UISystem::layout(world());
  const GameObject* band = Notice::N->band.get();
  const Text* line = Notice::N->line.get();
  const Rect box = UISystem::rectOf(*line->gameObject());
  for (const char* language : {"English", "Russian"}) {
    Translate::changeLanguage(language);
    for (const char* key : {"baseFull", "noRoom", "notEnough", "matchSearching", "matchRunning", "matchTutorial",
                            "matchEndedAway", "feedBackBlank", "nameRefused"}) {
      const std::string text = Translate::get(key);
      const Vec2 used = renderer->measureText(text, static_cast<float>(line->fontSize), box.width);
      EXPECT_LE(used.x, box.width + 0.5f) << language << " " << key;
      EXPECT_LE(used.y, box.height + 0.5f) << language << " " << key << " " << describe(box);
    }
  }
  // Unlike the bubble's test, this goes through the whole panel tree, so nested buttons count too.
  world().find("Canvas/AllPanel")->forEachInTree([&](GameObject& o) {
    if (o.activeInHierarchy() && o.getComponent<UIButton>()) {
      EXPECT_FALSE(overlaps(UISystem::rectOf(*band), UISystem::rectOf(o))) << "the line covers " << o.path();
    }
  });
}

TEST_F(LayoutTextsTest, EverySoundTheGameNamesIsMadeAndAudible) {
  std::vector<std::string> names = {UIButton::kPressSound, "BuildingPlaced", "Upgrade", "WaveStart", "Win", "Lose"};
  // A shot per kind of tower and warrior.
  for (const auto& [id, kind] : Assembling::buildings)
    if (kind.hasS("attackType") || kind.hasS("ammo")) names.push_back("Shot" + kind.dataSOr("prefab"));
  // The name is "Shot" plus the prefab, so a prefab "Archer" asks for "ShotArcher".
  for (const auto& [id, type] : Assembling::warriorJson.items())
    names.push_back("Shot" + type["prefab"].get<std::string>());
  // Templates are searched instead of the live scene, so a sound is found even if nothing carrying
  // it has been spawned.
  for (const auto& [path, t] : world().templates())
    t->forEachInTree([&names](GameObject& o) {
      for (const SoundSpawner* s : o.getComponents<SoundSpawner>()) names.push_back(s->sound);
    });
  // Guards the gathering above: if those loops found no shooters, the checks below would pass
  // without testing them.
  for (const char* shot : {"ShotCannon", "ShotRocket", "ShotMortar", "ShotMelee", "ShotArcher"})
    EXPECT_NE(std::find(names.begin(), names.end(), shot), names.end()) << shot << " is among the shooters";
  const std::vector<std::string_view>& known = soundNames();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(known.begin(), known.end(), name), known.end()) << "no sound is made for it";
    const std::vector<float> samples = synthesiseSound(name, 22050);
    ASSERT_FALSE(samples.empty());
    EXPECT_LT(samples.size(), 22050u * 3) << "short";
    float peak = 0;
    // The absolute value makes a swing to -0.8 count as much as one to 0.8.
    for (float v : samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << "audible";
    EXPECT_LE(peak, 1.0f) << "not clipped";
  }
}

// The tutorial's pointer is drawn in code (it bobs towards what it marks); every other
// sprite is a picture of our own, drawable at a button's and at an icon's shape.
TEST_F(LayoutTextsTest, EverySpriteTheContentNamesHasItsPicture) {
  const std::string codeDrawn = "img/UI/Tutorial/Pointer";
  std::set<std::string> named;
  for (const auto& [name, sprite] : world().sprites()) {
    // Recorded before the skip below, so the pointer's name also counts as known in the stale
    // picture check at the end.
    named.insert(name);
    if (name == codeDrawn) continue;
    SCOPED_TRACE(name);
    const std::string_view svg = pictureSvg(name);
    ASSERT_FALSE(svg.empty()) << "no picture in assets/" << name << ".svg";
    // One square and one wide shape, since a picture could come out empty at only one of them.
    for (auto [w, h] : {std::pair{64, 64}, std::pair{220, 60}}) {
      std::vector<uint8_t> rgba;
      std::string error;
      ASSERT_TRUE(rasterizeSvg(svg, w, h, 1, rgba, error)) << error;
      size_t opaque = 0;
      // Alpha is every fourth byte, starting at 3. More than a twentieth of the pixels must be
      // over half opaque: at 64 x 64 that is more than 204 of 4096.
      for (size_t p = 3; p < rgba.size(); p += 4) opaque += rgba[p] > 128 ? 1 : 0;
      EXPECT_GT(opaque, rgba.size() / 4 / 20) << "the picture shows something at " << w << " x " << h;
    }
  }
  // The reverse direction, which needs the complete set of names and so runs after the loop.
  for (const PictureFile& f : pictureFiles())
    EXPECT_TRUE(named.count(std::string(f.name))) << "no sprite is named " << f.name << ": a stale picture";
}

}  // namespace
