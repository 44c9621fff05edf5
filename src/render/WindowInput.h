#pragma once
// The window's events for the game: the mouse (and touch, whose first finger SDL reports
// as the mouse too; a second finger goes to Input as the second touch) to Input, typing into the input field last
// clicked, the window's focus to the world, and closing.
#include <functional>
#include <string>

#include "platform/Object.h"
#include "platform/UI.h"
#include "render/PointerQueue.h"

class World;
class Window;
union SDL_Event;

class WindowInput {
 public:
  WindowInput(Window& window, World& world);
  ~WindowInput();

  // Reads the waiting events and hands this frame's pointer events to Input. False once
  // the player has closed the window.
  bool poll();
  // Only closing is heard: a picture taken by a script must not depend on the desktop.
  void ignorePlayer(bool ignore) { ignorePlayer_ = ignore; }
  // While the player is ignored, the player's events go here instead (a replay's controls).
  void onIgnoredEvent(std::function<void(const SDL_Event&)> handler) { ignored_ = std::move(handler); }

  const InputField* focusedField() const { return field_.get(); }

 private:
  void handle(const SDL_Event& e);
  void handleKey(const SDL_Event& e);
  void handleFinger(const SDL_Event& e);
  void type(const std::string& text);
  void focusAt(Vec2 screen);
  void setField(InputField* field);
  InputField* activeField();
  Vec2 toScreen(int x, int y) const;

  Window& window_;
  World& world_;
  PointerQueue pointer_;
  Ref<InputField> field_;
  Vec2 lastPointer_{};
  // The fingers down, by SDL's ids: the first is the mouse's, the second pinches.
  long long firstFinger_ = -1, secondFinger_ = -1;
  bool open_ = true;
  bool ignorePlayer_ = false;
  std::function<void(const SDL_Event&)> ignored_;
};
