// The window's events reaching the game: a click at window coordinates presses the UI
// button under it, typing goes into the field last clicked, focus and closing are heard.
// Runs in a hidden window without drawing (offscreen when there is no display); skips
// when none opens.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Input.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "render/Window.h"
#include "render/WindowInput.h"

namespace {

// The window is half the screen's size: every point is scaled on the way in.
constexpr int kWindowW = 360;
constexpr int kWindowH = 640;
// Every world step lasts exactly this long, so frame counts in the tests translate to game time
// whatever the machine's speed.
constexpr float kDt = 1.0f / 60.0f;

// Each focus callback appends one character, so the string shows both the order and the number of
// calls. A loss passed on twice would read "--" instead of "-".
class FocusProbe : public Component {
 public:
  KESTRUNE_COMPONENT(FocusProbe)
  void onApplicationFocus(bool has) override { heard += has ? "+" : "-"; }
  std::string heard;
};

class WindowInputTest : public ::testing::Test {
 protected:
  // A skip returns from here at once, leaving the later members null. The test body then does not
  // run, but TearDown still does, which is why it may only do things that work on an empty input
  // pointer.
  void SetUp() override {
    Screen::width = 720;
    Screen::height = 1280;
    Input::reset();
    WindowSettings settings;
    settings.width = kWindowW;
    settings.height = kWindowH;
    settings.hidden = true;
    settings.resizable = false;
    settings.fitToDisplay = false;
    settings.vsync = false;
    settings.offscreenFallback = true;
    settings.openGL = false;  // events only: no driver to load
    if (!window.open(settings)) GTEST_SKIP() << "no window here: " << window.error();
    int w = 0, h = 0;
    window.windowSize(w, h);
    // wx() and wy() convert with the requested size, so a window of another size would put every
    // click in the wrong place. The test is skipped rather than failed.
    if (w != kWindowW || h != kWindowH) GTEST_SKIP() << "the window system gave " << w << "x" << h;

    UISystem::install(world);
    GameObject* canvas = world.createObject("Canvas");
    canvas->addComponent<Canvas>();
    button = box(canvas, "Button", {100, 100, 200, 80})->addComponent<UIButton>();
    button->onClick.push_back([this] { ++clicks; });
    field = box(canvas, "Field", {100, 1000, 400, 80})->addComponent<InputField>();
    field->characterLimit = 5;
    probe = world.createObject("Probe")->addComponent<FocusProbe>();
    // Created last because it takes both the opened window and the world holding the finished UI.
    input = std::make_unique<WindowInput>(window, world);
  }
  void TearDown() override {
    input.reset();
    Input::reset();
  }

  GameObject* box(GameObject* parent, const char* name, Rect r) {
    GameObject* o = world.createObject(name, parent);
    auto* rt = o->addComponent<RectTransform>();
    // With anchors and pivot at the lower left corner, the rectangle's x and y are plain screen
    // pixels. The button therefore covers x 100 to 300 and y 100 to 180.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    rt->anchoredPosition = {r.x, r.y};
    rt->sizeDelta = {r.width, r.height};
    return o;
  }

  // A screen point (bottom-left origin, screen pixels) in window points.
  static int wx(float x) { return static_cast<int>(x * kWindowW / 720.0f); }
  // SDL counts y downwards from the top, so the height is flipped before scaling: screen y 120
  // becomes (1280 - 120) * 640 / 1280 = 580.
  static int wy(float y) { return static_cast<int>((1280.0f - y) * kWindowH / 1280.0f); }

  // The event only joins SDL's queue here; the game learns of it when frames() polls. It carries
  // the window's own ID, as a real click would.
  void pushButton(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = wx(x);
    e.button.y = wy(y);
    e.button.windowID = SDL_GetWindowID(window.handle());
    SDL_PushEvent(&e);
  }
  // Both halves are queued together, so the next poll finds the press and the release in the same
  // frame.
  void click(float x, float y) {
    pushButton(SDL_MOUSEBUTTONDOWN, x, y);
    pushButton(SDL_MOUSEBUTTONUP, x, y);
  }
  void typeText(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
  }
  void key(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
  }
  void windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(window.handle());
    SDL_PushEvent(&e);
  }
  // Polls before each step, so the world works on input gathered in the same frame. Returns false
  // if any of the polls reported closing.
  bool frames(int n) {
    bool open = true;
    for (int i = 0; i < n; ++i) {
      // poll() stands on the left of the && so that it still runs in the frames after a close; the
      // other way round, the short circuit would leave later events unread.
      open = input->poll() && open;
      world.step(kDt);
    }
    return open;
  }

  // Members are destroyed in reverse order, so the world goes before the window. Keep the input
  // object below both, since it is built from them.
  Window window;
  World world;
  std::unique_ptr<WindowInput> input;
  UIButton* button = nullptr;
  InputField* field = nullptr;
  FocusProbe* probe = nullptr;
  int clicks = 0;
};

TEST_F(WindowInputTest, AClickInTheScaledWindowPressesTheButtonUnderIt) {
  click(150, 120);  // inside the button, in screen pixels
  frames(3);
  EXPECT_EQ(clicks, 1);
  // x 90 becomes 45 in the window and 90 again in the game, ten pixels short of the button's left
  // edge at 100.
  click(90, 120);  // just left of it
  frames(3);
  EXPECT_EQ(clicks, 1);
}

TEST_F(WindowInputTest, TypingGoesIntoTheClickedFieldOnly) {
  typeText("no");  // no field has been clicked
  frames(1);
  EXPECT_EQ(field->text, "");
  click(300, 1040);
  frames(2);
  ASSERT_EQ(input->focusedField(), field);
  typeText("Жук");
  typeText("!");
  frames(1);
  EXPECT_EQ(field->text, "Жук!");
  // The first backspace takes the "!", the second a Cyrillic letter of two bytes, so deletion must
  // go by whole characters and not by bytes.
  key(SDLK_BACKSPACE);
  key(SDLK_BACKSPACE);
  frames(1);
  EXPECT_EQ(field->text, "Жу");
  // Two letters are already there, so three of the six fit. The result is seven bytes long, which
  // shows that the limit counts characters.
  typeText("abcdef");  // the field's limit is five characters
  frames(1);
  EXPECT_EQ(field->text, "Жуabc");
  click(150, 120);  // elsewhere: the field lets go
  frames(2);
  EXPECT_EQ(input->focusedField(), nullptr);
  typeText("x");
  frames(1);
  EXPECT_EQ(field->text, "Жуabc");
}

TEST_F(WindowInputTest, AHiddenFieldTakesNoMoreTyping) {
  click(300, 1040);
  frames(2);
  ASSERT_EQ(input->focusedField(), field);
  // No click elsewhere takes the focus away, so the input itself has to notice that the field is
  // no longer active.
  field->gameObject()->setActive(false);
  typeText("x");
  frames(1);
  EXPECT_EQ(input->focusedField(), nullptr);
  EXPECT_EQ(field->text, "");
}

TEST_F(WindowInputTest, FocusChangesReachTheGameOnceAndReleaseAHeldButton) {
  // Only the press is sent, so the button counts as held when the focus goes.
  pushButton(SDL_MOUSEBUTTONDOWN, 150, 120);
  frames(1);
  EXPECT_TRUE(Input::getMouseButton(0));
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  // The second loss changes nothing, so the probe must hear a single "-".
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  frames(2);
  EXPECT_FALSE(world.hasFocus());
  EXPECT_FALSE(Input::getMouseButton(0)) << "the press that never gets its release is let go";
  windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  frames(1);
  EXPECT_TRUE(world.hasFocus());
  EXPECT_EQ(probe->heard, "-+");
}

TEST_F(WindowInputTest, ClosingTheWindowEndsPolling) {
  EXPECT_TRUE(frames(1));
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_FALSE(frames(1));
}

TEST_F(WindowInputTest, APictureRunHearsOnlyClosing) {
  input->ignorePlayer(true);
  click(150, 120);
  windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  frames(3);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(world.hasFocus());
}

}  // namespace
