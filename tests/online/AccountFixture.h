#pragma once
// A whole game talking to a real loopback HTTP server that plays the account service
// with canned answers.
#include <deque>
#include <string>

#include "core/GameFixture.h"
#include "online/NetPhp.h"
#include "platform/PlayerPrefs.h"
#include "support/TestHttpServer.h"

class AccountFixture : public GameFixture {
 protected:
  // The game starts in each test, once the device and the canned answer are set.
  void SetUp() override { accountUrl = server.url(); }

  // A device that played before under `id` (or a fresh one: "new").
  void deviceWithId(const std::string& id, const std::string& login = "") {
    Prefs store(dir.path() / "prefs.sqlite");
    store.setString(NetPhp::kIdKey, id);
    if (!login.empty()) store.setString(NetPhp::kLoginKey, login);
  }
  // Starts the game and waits until the identity request has been answered or has failed.
  void launchAndIdentify() {
    startGame();
    ASSERT_TRUE(pumpUntil([] { return !NetPhp::identifying(); }, [this] { step(); }));
    step(3);  // what the answer set off has its frames
  }
  // The bodies of the forms the service received so far, oldest first.
  std::deque<std::string> formsReceived() {
    std::deque<std::string> out;
    for (const auto& r : server.takeRequests()) {
      EXPECT_EQ(r["path"], NetPhp::kPath);
      out.push_back(r["body"].get<std::string>());
    }
    return out;
  }
  // Steps until the service has received a form whose body is `body`.
  bool receives(const std::string& body, double seconds = 20) {
    std::deque<std::string> seen;
    return pumpUntil(
        [&] {
          for (const auto& r : server.takeRequests()) seen.push_back(r["body"].get<std::string>());
          for (const auto& b : seen)
            if (b == body) return true;
          return false;
        },
        [this] { step(); }, seconds);
  }

  TestHttpServer server;
};
