#pragma once
// The leaderboard window and the waves leaderboard of the account service. One window
// shows whichever list arrived last: the waves list over HTTP (getTop) or a game-server
// list over the match connection (Net::selectTopAnswer).
//
// The window (viewTop) lives in Top.cpp; the account-service requests (getTop, setTop)
// in TopRequests.cpp.
#include <string>

#include "platform/GameObject.h"
#include "platform/Json.h"

class Top : public Component {
 public:
  KESTRUNE_COMPONENT(Top)

  static inline Top* TOP = nullptr;

  Ref<GameObject> topParent;   // the rows' container; the window is the parent of its parent
  Ref<GameObject> topOnePref;  // one row: child 0 the rank, child 1 the name, child 2 the value
  Json topList;                // the last leaderboard answer, then its list of rows
  std::string type = "all";

  void awake() override;
  void onDestroy() override;

  // Fetches the waves list from the account service; the kind is not transmitted.
  void getTop(const std::string& type = "all");
  // Reports a cleared wave to the account service; the kind is not transmitted.
  void setTop(float score = 0, const std::string& type = "session");
  // Shows topList in the window.
  void viewTop();
  // The text of a JSON value: its printed form without double quotes.
  static std::string getStr(const Json& value);
};
