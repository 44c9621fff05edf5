/*
 * Turns SDL's events into the game's input. poll() drains the queue through handle(), which
 * gathers mouse moves and buttons in pointer_ but acts at once on the wheel, a second finger,
 * typing and focus changes. Only then does pointer_ deliver its events, and button 0 moves the
 * typing focus, so text goes to the field that was focused before this frame's clicks. The focused
 * field can vanish between events, so typing reaches it through activeField().
 */
#include "render/WindowInput.h"

#include <SDL.h>

#include "platform/Tape.h"
#include "platform/World.h"
#include "render/Window.h"

namespace {

int gameButton(Uint8 sdlButton) {
  if (sdlButton == SDL_BUTTON_LEFT) return 0;
  if (sdlButton == SDL_BUTTON_RIGHT) return 1;
  return -1;
}

// Pasted text without control characters: an input field holds one player's line.
std::string printable(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Bytes from 0x80 up are kept, so UTF-8 letters survive; without the unsigned cast they could
    // compare as negative and be dropped. "a", tab, "b" becomes "ab".
    if (c >= 0x20 && c != 0x7F) out += *p;
  }
  return out;
}

// The hit may be a child of the field, so the search climbs the parents. A disabled field is
// passed over and the climb goes on.
InputField* fieldAt(Vec2 screen) {
  for (GameObject* obj = UISystem::hit(screen); obj; obj = obj->parent())
    if (auto* field = obj->getComponent<InputField>(); field && field->isActiveAndEnabled()) return field;
  return nullptr;
}

}  // namespace

WindowInput::WindowInput(Window& window, World& world) : window_(window), world_(world) {
  // SDL starts with text input on; it is on only while a field takes typing.
  SDL_StopTextInput();
}

WindowInput::~WindowInput() { SDL_StopTextInput(); }

Vec2 WindowInput::toScreen(int x, int y) const {
  int w = 0, h = 0;
  window_.windowSize(w, h);
  return windowToScreen({static_cast<float>(x), static_cast<float>(y)},
                        fitViewport(static_cast<float>(w), static_cast<float>(h)));
}

bool WindowInput::poll() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  // Called for its side effect: a field hidden since the last frame loses the focus even when no
  // key arrives.
  activeField();
  pointer_.deliver([this](int button, Vec2 screen) {
    if (button == 0) focusAt(screen);
  });
  return open_;
}

void WindowInput::handle(const SDL_Event& e) {
  // Tested before ignorePlayer_, so the window can be closed during a picture or a replay.
  if (e.type == SDL_QUIT) {
    open_ = false;
    return;
  }
  if (ignorePlayer_) {
    if (ignored_) ignored_(e);
    return;
  }
  switch (e.type) {
    case SDL_MOUSEMOTION:
      lastPointer_ = toScreen(e.motion.x, e.motion.y);
      pointer_.move(lastPointer_);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int button = gameButton(e.button.button);
      if (button < 0) break;
      lastPointer_ = toScreen(e.button.x, e.button.y);
      if (e.type == SDL_MOUSEBUTTONDOWN) pointer_.press(button, lastPointer_);
      else pointer_.release(button, lastPointer_);
      break;
    }
    case SDL_MOUSEWHEEL:
      // A flipped wheel reports its steps with the sign reversed; negating restores it.
      Input::scroll(static_cast<float>(e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y));
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: handleFinger(e); break;
    case SDL_TEXTINPUT: type(e.text.text); break;
    case SDL_KEYDOWN: handleKey(e); break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && !world_.hasFocus()) {
        world_.setFocus(true);
      } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && world_.hasFocus()) {
        // The release of a button held while the window loses focus never comes.
        pointer_.releaseAll(lastPointer_);
        Input::liftSecondTouch();
        // The fingers' own release may not arrive either, and a stale id would keep its place
        // taken.
        firstFinger_ = secondFinger_ = -1;
        world_.setFocus(false);
      }
      break;
    default: break;
  }
}

// The first finger moves the pointer through SDL's mouse events; only the second is
// followed here. A mouse that SDL reports as a finger is not one.
void WindowInput::handleFinger(const SDL_Event& e) {
  const SDL_TouchFingerEvent& f = e.tfinger;
  if (f.touchId == SDL_MOUSE_TOUCHID) return;
  const long long id = static_cast<long long>(f.fingerId);
  int w = 0, h = 0;
  window_.windowSize(w, h);
  // SDL gives finger positions as fractions of the window: 0.5 across a window 720 points wide
  // becomes 360.
  const Vec2 at =
      toScreen(static_cast<int>(f.x * static_cast<float>(w)), static_cast<int>(f.y * static_cast<float>(h)));
  if (e.type == SDL_FINGERDOWN) {
    // A third finger finds both places taken and is ignored. If the first lifts while the second
    // stays down, the second keeps its role and the next finger down becomes the first.
    if (firstFinger_ < 0) firstFinger_ = id;
    else if (secondFinger_ < 0 && id != firstFinger_) secondFinger_ = id;
    if (id == secondFinger_) Input::setSecondTouch(at);
  } else if (e.type == SDL_FINGERMOTION) {
    if (id == secondFinger_) Input::setSecondTouch(at);
  } else {
    if (id == firstFinger_) firstFinger_ = -1;
    if (id == secondFinger_) {
      secondFinger_ = -1;
      Input::liftSecondTouch();
    }
  }
}

InputField* WindowInput::activeField() {
  // A field that was hidden or destroyed takes no more typing.
  InputField* field = field_.get();
  if (!field || !field->isActiveAndEnabled()) {
    setField(nullptr);
    return nullptr;
  }
  return field;
}

void WindowInput::handleKey(const SDL_Event& e) {
  InputField* field = activeField();
  if (!field) return;
  const SDL_Keycode key = e.key.keysym.sym;
  if (key == SDLK_BACKSPACE) {
    std::string text = field->text;
    eraseLastCharacter(text);
    field->setText(std::move(text));
    tape::typed(field->gameObject()->path(), field->text);
  } else if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_ESCAPE) {
    // Return and Escape alike only end the typing; the text stays as it is.
    setField(nullptr);
  } else if (key == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && SDL_HasClipboardText()) {
    if (char* clip = SDL_GetClipboardText()) {
      // A clipboard of control characters alone comes out empty, and type() ignores it. The string
      // from SDL must be freed with SDL_free.
      type(printable(clip));
      SDL_free(clip);
    }
  }
}

// Typed and pasted text both end up here and go at the end of the field's text. The tape gets the
// whole resulting text, not just the addition.
void WindowInput::type(const std::string& text) {
  if (InputField* field = activeField(); field && !text.empty()) {
    field->setText(field->text + text);
    tape::typed(field->gameObject()->path(), field->text);
  }
}

void WindowInput::focusAt(Vec2 screen) { setField(fieldAt(screen)); }

void WindowInput::setField(InputField* field) {
  // Comparing the pointers is not enough: if field_ already reads null while SDL's text input is
  // still on, setField(nullptr) must go on and stop it.
  if (field == field_.get() && (field != nullptr) == (SDL_IsTextInputActive() == SDL_TRUE)) return;
  field_ = field;
  if (field) SDL_StartTextInput();
  else SDL_StopTextInput();
}
