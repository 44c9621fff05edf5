#pragma once
// The match client: one socket.io connection to the game server, the identity
// handshake, the outbound batch of match records with its flush timer, the handlers of
// the server's events, the match state the rest of the game reads, and the name,
// leaderboard and feedback exchanges over the same connection.
//
// Set in awake; finds the client on the scene object "SocketIO", which exists from the
// scene's load. Handlers run on the main thread, at the frame's network step.
#include <string>
#include <utility>
#include <vector>

#include "core/Match.h"
#include "platform/GameObject.h"
#include "platform/Json.h"
#include "platform/SocketIO.h"

class Net : public Component, public Match {
 public:
  KESTRUNE_COMPONENT(Net)

  static inline Net* N = nullptr;
  static inline std::string netId;  // the player's id on the game server, sent as "userId"

  Ref<SocketIO> socket;  // the client component of the scene object "SocketIO"
  bool inMatch = false;
  float timeMax = 1;  // flush period of the outbound batch, seconds
  float time = 0;     // count-down to the next flush
  Json sendData;      // the outbound batch: kind → list of records; null once flushed
  int typeMatch = 0;  // 0 a ready match with the saved base, 1 a session battle
  bool endMatch = false;
  // A match request is on its way or waits to be paired: one at a time, so a second tap
  // can never reach the server as a request from a player just seated.
  bool searching = false;
  float searchTime = 0;       // count-down of the wait for a pairing
  float searchTimeMax = 120;  // the game server gives a waiting request up after as long
  // The game server has answered "start" on this session: until then requests wait here,
  // since the server drops what comes before "start".
  bool bound = false;
  // The opponent's public name as the game server sent it ("opponent", right before
  // "startMatch"); empty until then, from an older server, or when it has none. Kept
  // until the next search.
  std::string opponentName;

  // The rules' questions, answered once in Match.
  static bool matchRunning() { return Match::running(); }
  static bool sessionBattle() { return Match::sessionBattle(); }

  Net();
  void awake() override;
  void onDestroy() override;
  void update(float dt) override;

  // --- the batch
  // Appends one record of kind `type` to the outbound batch.
  void setAllData(const Json& data, const std::string& type);
  // Sends one record of kind `type` at once, in a batch of its own.
  void sendDestroyData(const Json& data, const std::string& type);
  // Sends the batch unless it is in its emptied state, then empties it.
  void flush();

  // --- outbound
  void restart();         // "restart" after 0.1 s
  void socketConnecnt();  // connect again (on regained focus); nothing while connected
  void sendBuilding(const Json& obj);
  void sendWarrior(const Json& obj);
  void sendWarriorsPosition(const Json& obj);
  void buildDestoroy(const Json& obj);
  void warriorDestoroy(const Json& obj);
  // The identity request: "start" with netId. The one place that sends it.
  void sendStart();

  // --- match requests
  void sessionBattleSearsh();
  void setReady();
  // Why a match request does nothing now (a translation key), or null when it goes out.
  const char* matchRefusal() const;
  // A base was laid out or restored (the launch, a restart): during a running match the
  // opponent gets its match-start records, mirrored first if this side is the far one.
  void baseLaidOut();
  // Records of a match flow until its end: nothing is sent or applied after it.
  bool recordsFlow() const { return inMatch && !endMatch; }

  // --- name, leaderboards, feedback
  // The name entry of the node's parent ("Input"), stored as "name" and sent as "setLogin".
  void setLogin(GameObject* trans);
  // Reports a result ("session" becomes "match" in a ready match; a score makes it "score").
  void setTop(float score = 0, std::string type = "session");
  void getTop(const std::string& type);
  void feedBackSend();
  void feedBackGet();

  // --- handlers of the server's events, in the order they are registered
  void getBuildDestoroy(const Json& data);
  void getWarriorDestoroy(const Json& data);
  void twoPosition(const Json& data);
  void startMatch(const Json& data);
  void opponent(const Json& data);     // "opponent": {"name": NAME}
  void startAnswer(const Json& data);  // "start": the identity answer
  void getBuilding(const Json& data);
  void getWarrior(const Json& data);
  void getWarriorsPosition(const Json& data);
  void disconnect(const Json& data);
  void getAllData(const Json& data);
  void connection(const Json& data);
  void answer(const Json& data);
  void selectTopAnswer(const Json& data);
  // "matchEnded": the server no longer holds this player's match (it ended while the
  // player was away, or the server restarted).
  void matchEnded(const Json& data);

  // The link is up (the driver's "connected").
  bool connected() const;

 protected:
  // --- the match as the rules see it (Match), on the members above
  bool matchInMatch() const override { return inMatch; }
  int matchType() const override { return typeMatch; }
  bool matchEndedHere() const override { return endMatch; }
  void setMatchState(bool running, int type, bool ended) override;
  void queueRecord(const Json& record, const std::string& kind) override { setAllData(record, kind); }
  void sendRecordNow(const Json& record, const std::string& kind) override { sendDestroyData(record, kind); }
  void reportMatchResult(float score, const std::string& type) override { setTop(score, type); }
  void reportGameRestart() override { restart(); }
  void reconnectMatch() override { socketConnecnt(); }
  void sendBaseRecords() override { baseLaidOut(); }

 private:
  SocketIoClient* client() const;
  void emit(const std::string& event, const Json& value);
  void emitAfter(const std::string& event, Json value);  // after 0.1 s
  void registerHandlers();
  void buildStartingBase();
  // Asks for a match of kind `type` unless matchRefusal() says why not.
  bool beginSearch(int type);
  void sendPending();
  void send(SocketIoClient& c, const std::string& event, const Json& value);
  void showMatchButtons();

  std::vector<std::pair<std::string, Json>> pending_;  // emits waiting for "start"
  bool layingOut_ = false;
  int searchSentOn_ = -1;  // the connection the search left on; -1 while it waits       // the starting base of a
                           // session battle is being built
  const char* shownRefusal_ = "";  // what the match buttons show now ("" before the first look)
};
