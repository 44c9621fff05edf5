#pragma once
// The match as the rules see it: whether one runs and of which kind, the records the
// opponent must see, and the result. The match client implements it and sets `M`; the
// rules ask only this, so each match question has one answer.
#include <string>

#include "platform/Json.h"

class Match {
 public:
  static constexpr int kReadyMatch = 0;     // played with the saved base
  static constexpr int kSessionBattle = 1;  // played from a fresh standard base

  // The match client, or none (a game without one never runs a match).
  static inline Match* M = nullptr;

  // --- questions
  // A match is running.
  static bool running() { return M && M->matchInMatch(); }
  // A session battle is running: nothing is saved and production is tenfold.
  static bool sessionBattle() { return running() && M->matchType() == kSessionBattle; }
  // The current or last requested match is a session battle (whether or not it runs).
  static bool sessionBattleKind() { return M && M->matchType() == kSessionBattle; }
  // The running match has already been ended here (its end panel is up).
  static bool endedHere() { return running() && M->matchEndedHere(); }

  // --- records for the opponent; nothing while no match client exists
  // Queues one record of `kind` for the next batch.
  static void queue(const Json& record, const std::string& kind) {
    if (M) M->queueRecord(record, kind);
  }
  // Sends one record of `kind` at once, in a batch of its own.
  static void sendNow(const Json& record, const std::string& kind) {
    if (M) M->sendRecordNow(record, kind);
  }

  // --- results and the flow of the game
  // Reports a result to the leaderboard ("session" becomes "match" in a ready match).
  static void reportResult(float score, const std::string& type) {
    if (M) M->reportMatchResult(score, type);
  }
  // The match has been ended here.
  static void markEnded() {
    if (M) M->setMatchState(M->matchInMatch(), M->matchType(), true);
  }
  // Back on the base from the end panel: no match, the ready kind, ended.
  static void leave() {
    if (M) M->setMatchState(false, kReadyMatch, true);
  }
  // The next request starts from the ready kind; whether a match runs does not change.
  static void forgetKind() {
    if (M) M->setMatchState(M->matchInMatch(), kReadyMatch, M->matchEndedHere());
  }
  // The player restarted the game.
  static void reportRestart() {
    if (M) M->reportGameRestart();
  }
  // The app came back: connect again.
  static void reconnect() {
    if (M) M->reconnectMatch();
  }
  // A base was laid out or restored: a running match sends the opponent its records.
  static void baseLaidOut() {
    if (M) M->sendBaseRecords();
  }

  virtual ~Match() = default;

 protected:
  virtual bool matchInMatch() const = 0;
  virtual int matchType() const = 0;
  virtual bool matchEndedHere() const = 0;
  virtual void setMatchState(bool inMatch, int type, bool ended) = 0;
  virtual void queueRecord(const Json& record, const std::string& kind) = 0;
  virtual void sendRecordNow(const Json& record, const std::string& kind) = 0;
  virtual void reportMatchResult(float score, const std::string& type) = 0;
  virtual void reportGameRestart() = 0;
  virtual void reconnectMatch() = 0;
  virtual void sendBaseRecords() = 0;
};

// The account service as the rules see it.
class Account {
 public:
  static inline Account* A = nullptr;

  // Tells the service the player restarted the waves.
  static void reportWavesRestart() {
    if (A) A->postWavesRestart();
  }

  virtual ~Account() = default;

 protected:
  virtual void postWavesRestart() = 0;
};
