// The socket.io client against the real socket.io server of services/ (a test server
// script with connection state recovery and a relay that can be cut or frozen).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/SocketIoClient.h"
#include "platform/SocketIoPacket.h"
#include "platform/SocketIoTestServer.h"

namespace {

using namespace std::chrono_literals;

// Polls the client as the game's frames would until the condition holds (generous: the
// machine may be loaded).
bool waitFor(SocketIoClient& c, const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    c.poll();
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class SocketIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!serverModulesThere()) GTEST_SKIP() << "services/node_modules is missing (cd services && npm ci)";
    ASSERT_FALSE(server.url.empty()) << "the test server did not start";
  }
  // Connects, with the events named in `record` logged as "name:value".
  void connect(SocketIoClient& c, const std::string& url, const std::vector<std::string>& record) {
    for (const std::string& name : record)
      c.on(name, [this, name](const Json& data) { log.push_back(name + ":" + writeJson(data)); });
    ASSERT_TRUE(c.setUrl(url));
    c.connect();
    ASSERT_TRUE(waitFor(c, [&] { return c.connected(); }));
  }
  size_t count(const std::string& entry) const { return std::count(log.begin(), log.end(), entry); }

  SocketIoTestServer server;
  std::vector<std::string> log;
};

TEST_F(SocketIoTest, HandshakeThenEventsBothWaysWithOneValueEach) {
  SocketIoClient c;
  connect(c, server.url, {"hello", "echo", "none"});
  c.emit("echo", Json::parse(R"({"b":[1,"2",3.5],"a":"x\"y"})"));
  c.emit("echoNone", nullptr);
  ASSERT_TRUE(waitFor(c, [&] { return log.size() >= 3; }));
  EXPECT_EQ(log[0].rfind("hello:{\"recovered\":false", 0), 0u) << log[0];
  // Member order survives the round trip; the offset the server adds is not the value.
  EXPECT_EQ(log[1], R"(echo:{"b":[1,"2",3.5],"a":"x\"y"})");
  EXPECT_EQ(log[2], "none:null");
}

TEST_F(SocketIoTest, PingsAreAnsweredWhileTheGameDoesNotPoll) {
  SocketIoClient c;
  connect(c, server.url, {"echo"});
  // A long frame without a poll: longer than a ping interval (300 ms) and its time-out
  // (2 s) together, so an unanswered ping would have cost the link.
  std::this_thread::sleep_for(4000ms);
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(c.connectCount(), 1);
  c.emit("echo", 7);
  ASSERT_TRUE(waitFor(c, [&] { return count("echo:7") == 1; }));
  EXPECT_EQ(c.connectCount(), 1);
}

TEST_F(SocketIoTest, ServerSideDropIsRecoveredWithoutLosingEventsEitherWay) {
  SocketIoClient c;
  connect(c, server.url, {"hello", "missed", "noted"});
  c.emit("dropThenSend", 3);
  ASSERT_TRUE(waitFor(c, [&] { return !c.connected(); }));
  // Emits while the link is down wait and leave in order once it is back.
  for (int i = 1; i <= 3; ++i) c.emit("note", i);
  ASSERT_TRUE(waitFor(c, [&] { return count("noted:3") == 1; }));
  EXPECT_TRUE(c.lastConnectRecovered());
  EXPECT_EQ(c.connectCount(), 2);
  const std::vector<std::string> expected{"missed:1", "missed:2", "missed:3", "noted:1", "noted:2", "noted:3"};
  std::vector<std::string> got;
  for (const std::string& e : log)
    if (e.rfind("hello", 0) != 0) got.push_back(e);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& e) { return e.rfind("hello:{\"recovered\":true", 0) == 0; }),
            1);
}

TEST_F(SocketIoTest, CutLinkReconnectsAndFrozenLinkIsTakenAsDead) {
  for (const char* how : {"cutRelay", "freezeRelay"}) {
    SCOPED_TRACE(how);
    SocketIoClient c;
    log.clear();
    connect(c, server.relayUrl, {"hello", "echo"});
    c.emit(how, nullptr);
    // Silence for pingInterval + pingTimeout (2.3 s) drops the link; a retry follows in 0.5 to 1.5 s.
    ASSERT_TRUE(waitFor(c, [&] { return c.connectCount() == 2 && c.connected(); }));
    c.emit("echo", "back");
    ASSERT_TRUE(waitFor(c, [&] { return count("echo:\"back\"") == 1; }));
  }
}

TEST_F(SocketIoTest, GameEventNamedDisconnectIsDeliveredAndTheLinkStays) {
  SocketIoClient c;
  connect(c, server.url, {"disconnect", "echo"});
  c.emit("gameDisconnect", nullptr);
  c.emit("echo", 1);
  ASSERT_TRUE(waitFor(c, [&] { return count("echo:1") == 1; }));
  EXPECT_EQ(count("disconnect:null"), 1u);
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(c.connectCount(), 1);
}

TEST_F(SocketIoTest, SentAwayByTheServerItStaysAwayUntilAskedToConnect) {
  SocketIoClient c;
  connect(c, server.url, {"hello"});
  c.emit("kick", nullptr);
  ASSERT_TRUE(waitFor(c, [&] { return !c.connected(); }));
  std::this_thread::sleep_for(2s);  // longer than any retry delay
  c.poll();
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(c.connectCount(), 1);
  c.connect();
  ASSERT_TRUE(waitFor(c, [&] { return c.connected(); }));
  // Sent away, the session was over: the server sees a new one.
  ASSERT_TRUE(waitFor(c, [&] { return log.size() == 2; }));
  EXPECT_EQ(log[1].rfind("hello:{\"recovered\":false", 0), 0u);
}

TEST_F(SocketIoTest, HostileMessagesAreSkippedAndTheNextOnesFlow) {
  SocketIoClient c;
  size_t bigLength = 0;
  int echoes = 0;
  c.on("big", [&](const Json& data) { bigLength = data.get<std::string>().size(); });
  // The first echo throws inside its handler: only that handler stops.
  c.on("echo", [&](const Json& data) {
    if (++echoes == 1) throw std::runtime_error("cannot apply");
    log.push_back("echo:" + writeJson(data));
  });
  ASSERT_TRUE(c.setUrl(server.url));
  c.connect();
  ASSERT_TRUE(waitFor(c, [&] { return c.connected(); }));
  c.emit("echo", "first");
  c.emit("hostile", nullptr);
  ASSERT_TRUE(waitFor(c, [&] { return count("echo:\"after\"") == 1; }));
  EXPECT_EQ(bigLength, 3u * 1024 * 1024);
  EXPECT_TRUE(c.connected());
  EXPECT_EQ(c.connectCount(), 1);
  // The deeply nested echo in the hostile list arrived too.
  EXPECT_EQ(echoes, 3);
}

TEST(SocketIoClientOffline, WithoutAnAddressNothingIsQueued) {
  SocketIoClient c;
  for (const char* bad : {"", "wss://", "ftp://x:1", "http://", "http://h:0", "https://h:99999", "wss://h/path"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(c.setUrl(bad));
  }
  c.connect();
  c.emit("x", 1);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(c.queuedEmits(), 0u);
  EXPECT_FALSE(c.connected());
  EXPECT_TRUE(c.setUrl("http://127.0.0.1:1"));  // nobody there: it keeps trying, emits wait
  c.connect();
  c.emit("x", 1);
  c.emit("y", 2);
  EXPECT_TRUE(waitFor(
      c, [&] { return c.queuedEmits() == 2; }, 5s));
}

// The parser on its own: every text, whatever it holds, gives a packet or nothing.
TEST(SocketIoPacket, ReadsWhatTheServerWritesAndRefusesTheRest) {
  struct Case {
    const char* text;
    bool read;
    const char* name;  // for events: the name, then the value and the offset
    const char* value;
    const char* offset;
  };
  const Case cases[] = {
      {R"(2["startMatch","QAgYGOt"])", true, "startMatch", "null", "QAgYGOt"},
      {R"(2["getAllData",{"data":{}},"off1"])", true, "getAllData", R"({"data":{}})", "off1"},
      {R"(2["topList",[[],1],"o","extra"])", true, "topList", "[[],1]", "extra"},
      {R"(2/,["x",1,"o"])", true, "x", "1", "o"},
      {R"(212["x",1,"o"])", true, "x", "1", "o"},
      {R"(2/admin,["x",1])", false, "", "", ""},
      {"2", false, "", "", ""},
      {"2[", false, "", "", ""},
      {"9[\"x\"]", false, "", "", ""},
      {"", false, "", "", ""},
      {"51-[\"x\",{\"_placeholder\":true,\"num\":0}]", false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto packet = sio::parseSocketPacket(c.text);
    ASSERT_EQ(packet.has_value(), c.read);
    if (!packet) continue;
    std::string offset;
    auto event = sio::readEvent(packet->data, true, &offset);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, c.name);
    EXPECT_EQ(writeJson(event->data), c.value);
    EXPECT_EQ(offset, c.offset);
  }
  // Bodies that are not events with a name.
  for (const char* body : {"{}", "[]", "[1,2]", "[null]", "\"x\""}) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(sio::readEvent(Json::parse(body), true, nullptr));
  }
  // Without recovery a trailing string is the value itself.
  auto plain = sio::readEvent(Json::parse(R"(["start","new"])"), false, nullptr);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->data, "new");
  EXPECT_EQ(sio::encodeEvent("sendAllData", Json::parse(R"({"b":1,"a":[0.1]})")),
            R"(42["sendAllData",{"b":1,"a":[0.1]}])");
  EXPECT_EQ(sio::encodeConnect("", ""), "40");
  EXPECT_EQ(sio::encodeConnect("p", "o"), R"(40{"pid":"p","offset":"o"})");
  auto open =
      sio::parseOpen(R"(0{"sid":"s","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
  ASSERT_TRUE(open);
  EXPECT_DOUBLE_EQ(open->pingInterval + open->pingTimeout, 45);
  EXPECT_FALSE(sio::parseOpen("0{\"sid\":5}"));
}

}  // namespace
