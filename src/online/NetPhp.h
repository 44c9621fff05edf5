#pragma once
// The account client: who the player is at the account service, the name entry over
// HTTP, and the one place that posts forms to the service (the leaderboard and the
// restart report go through post too).
//
// Every request is one POST of a form to `url`; the first field names the action and
// holds the player's id. Answers arrive in the network phase of a later frame; a
// request that fails changes nothing and shows nothing, and nothing is retried.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Match.h"
#include "platform/GameObject.h"
#include "platform/Http.h"

// The identity answer, by member name.
struct MainLogInData {
  std::string userId;
  std::string login;
};

class NetPhp : public Component, public Account {
 public:
  KESTRUNE_COMPONENT(NetPhp)

  static inline NetPhp* NP = nullptr;
  static inline std::string netId;  // the player's id at the account service
  static inline std::string url;    // the endpoint; empty: no service, every request fails
  std::string login;                // the player's name as the service last reported it
  MainLogInData mainLogInData;      // the last identity answer

  static constexpr const char* kPath = "/kestrune/kestrune.php";
  static constexpr const char* kIdKey = "netId";
  static constexpr const char* kLoginKey = "login";
  // A name the service could not be reached for: sent once it answers again.
  static constexpr const char* kLoginWaitingKey = "loginWaiting";
  static constexpr const char* kFreshId = "new";  // the id of a device not known yet
  // Longest id and name an answer may hand over; a longer one is refused.
  static constexpr size_t kMaxIdLength = 128;
  static constexpr size_t kMaxLoginLength = 256;

  // The endpoint on a service given as scheme, host and port ("http://127.0.0.1:47711");
  // the empty text for none.
  static std::string endpointOf(std::string_view service);

  // Sets NP, reads the stored id and asks the service who the player is.
  void awake() override;
  void onDestroy() override;

  // The name entry's confirm button: sends the name typed in the field "Input" beside
  // `trans`. The tutorial's name step passes when the service takes the name, or when it
  // cannot be reached (the name then waits for it); a name it refuses keeps the step,
  // and the reason shows in the window.
  void setLogin(GameObject* trans);
  // Tells the service that this player restarted the game, once the id is settled: an
  // id no service gave is recorded by neither.
  static void reportRestart();

  // Posts a form to the service. onAnswer runs with the answer text when one arrives;
  // a failed request calls nothing.
  static void post(const FormFields& fields, std::function<void(const std::string&)> onAnswer = {},
                   const Object* owner = nullptr);

  // The identity request of this run is under way.
  static bool identifying() { return NP && NP->identifying_; }
  // Runs fn at once when no identity request is under way, otherwise once it has been
  // answered or has failed (never if the client goes first).
  static void whenIdentified(std::function<void()> fn);

  // Reads an identity answer: every "[" and "]" removed, then a JSON object with a
  // "userId" (a string or a number of printable characters, at most kMaxIdLength) and
  // an optional "login" (at most kMaxLoginLength). Anything else is no answer.
  static std::optional<MainLogInData> readIdentity(std::string_view text);

 protected:
  // The rules' report of a waves restart (Account).
  void postWavesRestart() override { reportRestart(); }

 private:
  void identify();
  void identified(const std::optional<std::string>& answer);
  void adopt(const MainLogInData& data);
  void sendLogin(const std::string& name);
  // Sends the name kept for a service that could not be reached.
  void sendWaitingLogin();
  static bool settled() { return !identifying() && netId != kFreshId && !netId.empty(); }
  static inline bool restartWaiting_ = false;

  bool identifying_ = false;
  bool sendingLogin_ = false;
  std::vector<std::function<void()>> waitingForId_;
};
