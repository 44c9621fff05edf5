#pragma once
// The main panel's button that plays the last wave or match again. The app says whether
// a replay exists and takes the request (the window plays it); the rules know nothing
// of it. Shown while a replay exists and no wave or match runs.
#include <string>

#include "platform/GameObject.h"
#include "platform/World.h"

class UIElements;

class ReplayButton : public Component {
 public:
  KESTRUNE_COMPONENT(ReplayButton)

  static constexpr const char* kName = "Replay";  // the button: "Canvas/AllPanel/Replay"

  // Set by the app: a replay of this data folder exists.
  static inline bool available = false;
  // The button was pressed since the last take; takes the request.
  static bool takeRequest();
  static bool requested() { return requested_; }

  Ref<GameObject> button;  // under the main panel

  void update(float dt) override;
  void press();

 private:
  static inline bool requested_ = false;
  std::string shownLanguage_;
};

// The button and the object that shows or hides it.
void buildReplayButton(World& world, UIElements& ui);
