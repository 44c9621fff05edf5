#pragma once
// The match client. This file holds the match state that the base and the game flow
// read; the socket.io side (connection, batch, handlers) joins it on the same class.
#include <string>

#include "platform/GameObject.h"
#include "platform/Json.h"

class Net : public Component {
 public:
  KESTRUNE_COMPONENT(Net)

  static inline Net* N = nullptr;

  bool inMatch = false;
  int typeMatch = 0;  // 0 a ready match with the saved base, 1 a session battle
  bool endMatch = false;

  // A match is running (false while no match client exists).
  static bool matchRunning() { return N && N->inMatch; }
  // A session battle is running: nothing is saved and production is tenfold.
  static bool sessionBattle() { return N && N->inMatch && N->typeMatch != 0; }

  void awake() override;
  void onDestroy() override;

  // Appends one record of kind `type` to the outbound batch.
  void setAllData(const Json& data, const std::string& type);
  // Sends one record of kind `type` at once, in a batch of its own.
  void sendDestroyData(const Json& data, const std::string& type);
  // Reports a result to the leaderboard ("session" becomes "match" in a ready match).
  void setTop(float score, const std::string& type);
  // Tells the game server that the player restarted the game.
  void restart();
};
