#pragma once
// What reaches the game from outside through the engine's network doors, for replays.
// While a listener is set, the socket.io client and the HTTP client tell it what they
// hand to the game, in the order they hand it over. In playback nothing goes out or
// comes in on the network: the socket.io client does not connect, HTTP requests wait,
// and the player hands the recorded events and answers over instead.
#include <cstdint>
#include <string>

#include "platform/Json.h"

struct HttpAnswer;

class TapeListener {
 public:
  virtual ~TapeListener() = default;
  virtual void socketEvent(const std::string& name, const Json& data) = 0;
  // `request` numbers the HTTP requests of the run from 0, in the order they were made.
  virtual void httpAnswer(uint64_t request, const HttpAnswer& answer) = 0;
  // The app gained or lost focus (between frames).
  virtual void focus(bool has) = 0;
  // The player typed into the input field at this scene path (between frames).
  virtual void textTyped(const std::string& path, const std::string& text) = 0;
};

namespace tape {
inline TapeListener* listener = nullptr;
inline bool playback = false;

inline void typed(const std::string& path, const std::string& text) {
  if (listener) listener->textTyped(path, text);
}
}  // namespace tape
