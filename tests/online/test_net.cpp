// The match client's handlers and emits: the batch and its order, the life cycle, the
// identity answer, the window texts, and hostile messages. Handler tests call Net
// directly; emit tests go through the real socket.io test server, which tells back
// every event it hears.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/BuildingsMain.h"
#include "core/GameFixture.h"
#include "core/Main.h"
#include "online/Net.h"
#include "online/Top.h"
#include "platform/PlayerPrefs.h"
#include "platform/SocketIoTestServer.h"
#include "platform/UI.h"
#include "ui/UIElements.h"

namespace {

using namespace std::chrono_literals;

// Puts the match client of a running game through messages and requests. The direct tests take the
// own base's records, wrap them as a peer's message and count the enemy copies that result after a
// frame. The socket tests swap in a game pointed at the test server: a "say" request makes the
// server send an event to the client, and what the client emits comes back as "heard". Requests
// leave once the server's "start" has bound an identity, so the set-up does this first, except in
// the fixture that tests the waiting.
class NetTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    step(90);  // the base is laid out one second after the scene loads
    net = Net::N;
    bm = BuildingsMain::BM;
    // Both pointers belong to the current game and must be fetched again when a fixture replaces
    // it.
    ASSERT_TRUE(net && bm);
    // Some tests name the copies "e0" and "e1", so the base has to supply at least two records.
    ASSERT_GE(bm->buildings.size(), 2u);
  }

  // The own base as the opponent would send it: its building records, renamed so the
  // copies do not share the own buildings' names.
  Json opponentBuildings() {
    // The base writes its records into the client's own outgoing data. The match flag is raised
    // just for that call and then put back, so the caller still decides whether a match is
    // running.
    const bool was = net->inMatch;
    net->inMatch = true;
    // Cleared before the call so that the records hold nothing queued earlier, and again
    // afterwards so that the borrowed records do not stay queued as the client's own.
    net->sendData = Json();
    bm->sendAllBuildings();
    net->inMatch = was;
    Json records = net->sendData.at("buildingSpawn");
    net->sendData = Json();
    for (size_t i = 0; i < records.size(); ++i) records[i]["name"] = "e" + std::to_string(i);
    return records;
  }
  // Wraps the members in the "data" envelope that the client's handlers read.
  static Json batch(Json members) { return Json{{"data", std::move(members)}}; }
  // A name can stay in the map after its building is gone, so the references that still point to
  // something are counted, not the entries.
  size_t enemyCount() const {
    size_t n = 0;
    for (const auto& [name, ref] : bm->buildingsEnemy)
      if (ref) ++n;
    return n;
  }

  Net* net = nullptr;
  BuildingsMain* bm = nullptr;
};

TEST_F(NetTest, BatchIsAppliedBuildingsFirstWhateverTheMemberOrder) {
  Json spawns = opponentBuildings();
  net->inMatch = true;
  // The destroy notice comes first in the message but names a copy the spawns make.
  net->getAllData(batch(
      Json{{"buildingDestroy", Json::array({Json{{"name", "e0"}, {"enemy", "true"}}})}, {"buildingSpawn", spawns}}));
  step();
  // One copy fewer than was sent shows that the notice found "e0". Had it been applied first,
  // there would have been nothing to destroy and every copy would stand.
  EXPECT_EQ(enemyCount(), spawns.size() - 1);
  // Either outcome is accepted: the entry is gone, or it remains with an empty reference.
  EXPECT_FALSE(bm->buildingsEnemy.contains("e0") && bm->buildingsEnemy.get("e0")->get());
  EXPECT_TRUE(bm->buildingsEnemy.contains("e1"));
}

TEST_F(NetTest, MatchRecordsOutsideAMatchChangeNothing) {
  Json spawns = opponentBuildings();
  net->inMatch = false;
  net->getAllData(batch(Json{{"buildingSpawn", spawns}}));
  net->getBuilding(Json{{"data", spawns[0]}});
  // This notice names a building of the own base, so applying it outside a match would damage the
  // player's side and not an enemy copy.
  net->getBuildDestoroy(Json{{"data", Json{{"name", bm->buildings.begin()->first}}}});
  step();
  EXPECT_EQ(enemyCount(), 0u);
  EXPECT_GE(bm->buildings.size(), 2u);
}

// Whatever a peer sends, the client goes on, applies what it can and keeps flowing.
TEST_F(NetTest, HostileMessagesChangeOnlyWhatTheyCanAndTheNextOnesApply) {
  Json spawns = opponentBuildings();
  net->inMatch = true;
  const std::string huge(4 * 1024 * 1024, 'x');
  const Json cases[] = {
      Json("not an object"),
      Json::array({1, 2, 3}),
      Json{{"data", "text"}},
      Json{{"data", nullptr}},
      Json{{"data", Json{{"buildingSpawn", Json{{"a", spawns[0]}}}}}},  // an object where a list belongs
      Json{{"data", Json{{"buildingSpawn", Json::array({1, "x", nullptr, Json::array()})}}}},
      Json{{"data", Json{{"buildingDestroy", Json::array({Json{{"name", "nobody"}}, Json{{"name", 5}}})}}}},
      Json{{"data", Json{{"warriorSpawn", Json::array({Json{{"id", "9"}, {"name", "w"}, {"pos", 1}}})}}}},
      Json{{"data", Json{{"warriorDestroy", Json::array({Json{{"name", Json::object()}}})}}}},
      Json{{"data", Json{{"warriors", Json::array({Json{{"x", Json{{"name", "none"}}}}, "y"})}}}},
      Json{{"data", Json{{"unknownKind", Json::array({1})}, {"buildingSpawn", Json::array({Json{{"name", huge}}})}}}},
  };
  using Handler = void (Net::*)(const Json&);
  // Every message goes to every handler, including those meant for another shape, so no handler
  // may rely on the sender having picked the right event.
  static constexpr Handler kHandlers[] = {&Net::getBuilding,      &Net::getWarrior,         &Net::getWarriorsPosition,
                                          &Net::getBuildDestoroy, &Net::getWarriorDestoroy, &Net::startAnswer,
                                          &Net::answer,           &Net::selectTopAnswer};
  Net& client = *net;
  for (const Json& message : cases) {
    // Cut to 120 characters because one case carries a name of 4 MiB that would flood a failure
    // report.
    SCOPED_TRACE(writeJson(message).substr(0, 120));
    client.getAllData(message);
    for (Handler handler : kHandlers) (client.*handler)(message);
    step();
    EXPECT_EQ(enemyCount(), 0u);
    EXPECT_GE(bm->buildings.size(), 2u);
  }
  // startAnswer was given each of these messages too; none has an id at its top level, so the
  // identity must still be the initial one.
  EXPECT_EQ(Net::netId, "new");
  // A well-formed batch must still spawn every record, which shows that the bad ones neither ended
  // the match nor left the client stuck.
  net->getAllData(batch(Json{{"buildingSpawn", spawns}}));
  step();
  EXPECT_EQ(enemyCount(), spawns.size());
}

TEST_F(NetTest, StartMatchSendsOnlyThisMatchsRecords) {
  // Queued before the match starts, this record stands for the rest of an earlier one. Starting a
  // match must drop it and then queue one spawn record per own building.
  net->setAllData(Json{{"name", "stale"}}, "buildingDestroy");
  net->startMatch(Json("offset-or-anything"));
  ASSERT_TRUE(net->sendData.is_object());
  EXPECT_FALSE(net->sendData.contains("buildingDestroy"));
  EXPECT_EQ(net->sendData.at("buildingSpawn").size(), bm->buildings.size());
  EXPECT_TRUE(net->inMatch);
  EXPECT_FALSE(net->endMatch);
}

TEST_F(NetTest, OpponentLeavingWinsARunningMatchOnce) {
  UIElements* ui = UIElements::UI;
  net->disconnect(Json());  // no match: nothing
  EXPECT_FALSE(ui->endMatchPanel->activeSelf());
  net->startMatch(Json());
  net->disconnect(Json());
  // Both flags are down after the win, so a further match can start from a clean state.
  EXPECT_FALSE(net->inMatch);
  EXPECT_FALSE(net->endMatch);
  EXPECT_TRUE(ui->endMatchPanel->activeSelf());
  EXPECT_TRUE(ui->endMatchPanel->find("Win")->activeSelf());
  // An ended match is not won a second time.
  net->startMatch(Json());
  // The match is lost on this side before the opponent leaves. The departure must not turn that
  // into a win, and the "Win" sign from the first match must be hidden again.
  Main::M->endMatch(false);
  net->disconnect(Json());
  EXPECT_TRUE(ui->endMatchPanel->find("Lose")->activeSelf());
  EXPECT_FALSE(ui->endMatchPanel->find("Win")->activeSelf());
}

TEST_F(NetTest, IdentityAnswerIsAdoptedUnlessChecked) {
  // The id arrives as a number and is kept as text, both in memory and in the stored preferences.
  net->startAnswer(Json{{"id", 42}, {"name", "n"}});
  EXPECT_EQ(Net::netId, "42");
  EXPECT_EQ(PlayerPrefs::getString("netId"), "42");
  // With "check" set, the answer confirms without replacing anything: neither the id in memory nor
  // the stored one changes.
  net->startAnswer(Json{{"id", "other"}, {"check", true}});
  EXPECT_EQ(Net::netId, "42");
  EXPECT_EQ(PlayerPrefs::getString("netId"), "42");
}

TEST_F(NetTest, OtherPlayersTextsShowAsPlainText) {
  // The second text hides a tag inside another. Removing the inner "<color=red>" joins the pieces
  // into "<color=lime>", so removing tags once is not enough.
  net->answer(Json{{"answer", Json::array({Json{{"f", "<color=red>first</color>"}, {"a", "ok"}},
                                           Json{{"f", "<col<color=red>or=lime>second"}, {"a", 2}}})}});
  const Text* answers = UIElements::UI->feedBack->find("View/View/Text")->getComponent<Text>();
  // The entries are shown in the reverse of the order they arrive in, and the number 2 is written
  // as text.
  EXPECT_EQ(answers->text, "\n ?) second\n !) 2\n\n ?) first\n !) ok\n");
  // A list with fewer than two elements opens the window and leaves the rows.
  Top* top = Top::TOP;
  ASSERT_TRUE(top);
  // Three players are sent, but the one without a "pos" gets no row. A position may be a number or
  // a string.
  net->selectTopAnswer(Json::array({Json::array({Json{{"name", "<color=red>x</color>"}, {"pos", 7}},
                                                 Json{{"name", "y"}, {"pos", "3"}}, Json{{"name", "no pos"}}}),
                                    1}));
  step();
  GameObject* rows = top->topParent.get();
  ASSERT_EQ(rows->childCount(), 2u);
  EXPECT_EQ(rows->child(0)->child(1)->getComponent<Text>()->text, "x");
  EXPECT_EQ(rows->child(0)->child(2)->getComponent<Text>()->text, "7");
  // The first child of a row is its place in the list counted from 1, not the "pos" that was sent.
  EXPECT_EQ(rows->child(1)->child(0)->getComponent<Text>()->text, "2");
  EXPECT_TRUE(rows->parent()->parent()->activeSelf());
  net->selectTopAnswer(Json::array({Json::array()}));
  step();
  EXPECT_EQ(rows->childCount(), 2u);
}

// ---------------------------------------------------------------- over the socket

class NetSocketTest : public NetTest {
 protected:
  // This does not call NetTest's set-up, because the game must be created with the test server's
  // address. The skip comes first, so a machine without the server modules does not try to
  // connect.
  void SetUp() override {
    if (!serverModulesThere()) GTEST_SKIP() << "services/node_modules is missing (cd services && npm ci)";
    ASSERT_FALSE(server.url.empty());
    // The new game uses the same data directory and the same static pointers, such as Net::N, so
    // no earlier game may still be alive.
    game.reset();
    finishTutorialOnce();
    GameOptions opts;
    opts.dataDir = dir.path();
    opts.clock = 1'700'000'000.0;
    opts.gameServer = server.url;
    game = std::make_unique<Game>(opts);
    net = Net::N;
    ASSERT_TRUE(net);
    // Attached before the wait for the connection, so that events told back right after it are
    // recorded as well.
    net->socket->client().on("heard", [this](const Json& e) { heard.push_back(e); });
    ASSERT_TRUE(runUntil([&] { return net->connected(); }));
    bm = BuildingsMain::BM;
    ASSERT_TRUE(runUntil([&] { return bm->buildings.size() >= 2; }));
    if (bindOnSetUp) bind();
  }
  // The server's answer to "start": from here on the client's requests go out.
  void bind() {
    // "check" binds the identity without changing it, so the requests in the bound tests speak for
    // the user "new".
    say("start", Json{{"id", "new"}, {"name", ""}, {"check", true}});
    ASSERT_TRUE(runUntil([&] { return net->bound; }));
  }
  // Frames in real time until the condition holds.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void say(const std::string& name, const Json& value) {
    net->socket->client().emit("say", Json{{"name", name}, {"value", value}});
  }
  // Leaves the "value" member out altogether, which is not the same request as one with a null
  // value.
  void say(const std::string& name) { net->socket->client().emit("say", Json{{"name", name}}); }
  // An echo is a list with the event's name first and its payload second. An event without a
  // payload is returned as null, so the size of the result still counts the events.
  std::vector<Json> heardOf(const std::string& name) const {
    std::vector<Json> out;
    for (const Json& e : heard)
      if (e.is_array() && !e.empty() && e[0] == name) out.push_back(e.size() > 1 ? e[1] : Json());
    return out;
  }

  SocketIoTestServer server;
  std::vector<Json> heard;
  bool bindOnSetUp = true;
};

class NetUnboundTest : public NetSocketTest {
 protected:
  // The test framework calls SetUp after construction, so a flag changed in the constructor is
  // seen there in time.
  NetUnboundTest() { bindOnSetUp = false; }
};

// The server drops what comes before "start": requests made meanwhile wait, then leave
// after it in the order made, speaking for the id the server bound.
TEST_F(NetUnboundTest, RequestsBeforeTheIdentityIsBoundLeaveAfterStartInOrder) {
  // The condition is the clock itself, so this simply runs frames for the given time and the
  // result can be ignored.
  auto wait = [&](std::chrono::milliseconds ms) {
    const auto until = std::chrono::steady_clock::now() + ms;
    runUntil([&] { return std::chrono::steady_clock::now() > until; });
  };
  net->restart();  // leaves 0.1 s from now
  wait(300ms);
  net->sessionBattleSearsh();
  net->feedBackGet();
  wait(300ms);
  EXPECT_TRUE(heardOf("restart").empty());
  EXPECT_TRUE(heardOf("sessionBattleSearsh").empty());
  // Without "check", the id is adopted. The restart was requested under the old id but must carry
  // "abc" when it leaves, so its body has to be made at sending time or later than the request.
  say("start", Json{{"id", "abc"}, {"name", ""}});
  // The feedback request was made last, so once it is heard the two before it should have been
  // heard too.
  ASSERT_TRUE(runUntil([&] { return heardOf("getAnswer").size() == 1; }));
  // The client's handshake and the test's own "say" requests are echoed as well, so they are left
  // out of the order.
  std::vector<std::string> order;
  for (const Json& e : heard)
    if (e.is_array() && !e.empty() && e[0] != "start" && e[0] != "say") order.push_back(e[0].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"restart", "sessionBattleSearsh", "getAnswer"}));
  EXPECT_EQ(writeJson(heardOf("restart")[0]), R"({"userId":"abc"})");
  // One search at a time: a second tap while the first waits sends nothing.
  net->sessionBattleSearsh();
  net->setReady();
  wait(300ms);
  EXPECT_EQ(heardOf("sessionBattleSearsh").size(), 1u);
  EXPECT_TRUE(heardOf("setReady").empty());
  EXPECT_STREQ(net->matchRefusal(), "matchSearching");
}

TEST_F(NetSocketTest, HandshakeSendsTheIdAndAdoptsTheAnswer) {
  // The server's "connection" event makes the client introduce itself with "start" and its stored
  // id as a bare string.
  say("connection");
  ASSERT_TRUE(runUntil([&] { return !heardOf("start").empty(); }));
  EXPECT_EQ(heardOf("start")[0], "new");
  say("start", Json{{"id", "abc"}, {"name", ""}});
  ASSERT_TRUE(runUntil([&] { return Net::netId == "abc"; }));
  EXPECT_EQ(PlayerPrefs::getString("netId"), "abc");
}

TEST_F(NetSocketTest, BatchLeavesOncePerPeriodAndDestroyNoticesAtOnce) {
  say("startMatch");  // carries the server's offset: not a payload
  ASSERT_TRUE(runUntil([&] { return net->inMatch; }));
  ASSERT_TRUE(runUntil([&] { return heardOf("sendAllData").size() == 1; }));
  EXPECT_EQ(heardOf("sendAllData")[0].at("buildingSpawn").size(), bm->buildings.size());
  // Two records of one kind are queued, then a notice that does not wait. The notice must overtake
  // them and travel alone, and the queued pair must leave together in one later batch, in the
  // order added.
  net->setAllData(Json{{"name", "a"}}, "warriorDestroy");
  net->setAllData(Json{{"name", "b"}}, "warriorDestroy");
  net->sendDestroyData(Json{{"name", "now"}}, "buildingDestroy");
  ASSERT_TRUE(runUntil([&] { return heardOf("sendAllData").size() == 3; }));
  EXPECT_EQ(writeJson(heardOf("sendAllData")[1]), R"({"buildingDestroy":[{"name":"now"}]})");
  EXPECT_EQ(writeJson(heardOf("sendAllData")[2]), R"({"warriorDestroy":[{"name":"a"},{"name":"b"}]})");
  // Nothing added since: the next periods send nothing.
  const auto quiet = std::chrono::steady_clock::now() + 2500ms;
  // The wait covers further periods, in which an empty queue must not produce an empty message.
  runUntil([&] { return std::chrono::steady_clock::now() > quiet; });
  EXPECT_EQ(heardOf("sendAllData").size(), 3u);
}

TEST_F(NetSocketTest, LeaderboardAndFeedbackMessages) {
  // For a score of 0 the type sent depends on typeMatch: "match" at first, "session" once it is 1.
  // The score of 25 goes out as "score" even though typeMatch is still 1 and the caller passes
  // "session". Scores travel as strings.
  net->setTop(0, "session");
  net->typeMatch = 1;
  net->setTop(0, "session");
  net->setTop(25, "session");
  GameObject* input = UIElements::UI->feedBack->find("Input/Input");
  // One character is too short: nothing is sent and the text stays in the field. Two are enough,
  // and the field is emptied after sending.
  input->getComponent<InputField>()->text = "a";
  net->feedBackSend();
  EXPECT_EQ(input->getComponent<InputField>()->text, "a");
  input->getComponent<InputField>()->text = "ab";
  net->feedBackSend();
  EXPECT_EQ(input->getComponent<InputField>()->text, "");
  ASSERT_TRUE(runUntil([&] { return heardOf("setTop").size() == 3 && heardOf("feedBack").size() == 1; }));
  EXPECT_EQ(writeJson(heardOf("setTop")[0]), R"({"userId":"new","type":"match","score":"0"})");
  EXPECT_EQ(heardOf("setTop")[1].at("type"), "session");
  EXPECT_EQ(writeJson(heardOf("setTop")[2]), R"({"userId":"new","type":"score","score":"25"})");
  EXPECT_EQ(writeJson(heardOf("feedBack")[0]), R"({"userId":"new","name":"","msg":"ab"})");
  say("answer", Json{{"answer", Json::array({Json{{"f", "q"}, {"a", "r"}}})}});
  const Text* answers = UIElements::UI->feedBack->find("View/View/Text")->getComponent<Text>();
  ASSERT_TRUE(runUntil([&] { return !answers->text.empty(); }));
  EXPECT_EQ(answers->text, "\n ?) q\n !) r\n");
}

TEST_F(NetSocketTest, ServerDisconnectEventEndsTheMatchAsAWinAndTheLinkStays) {
  say("startMatch");
  ASSERT_TRUE(runUntil([&] { return net->inMatch; }));
  // This is an event that happens to be named "disconnect", sent over a link that stays open, so
  // the match ends as a win without the client reconnecting.
  say("disconnect");
  ASSERT_TRUE(runUntil([&] { return !net->inMatch; }));
  EXPECT_TRUE(UIElements::UI->endMatchPanel->find("Win")->activeSelf());
  EXPECT_TRUE(net->connected());
  ASSERT_TRUE(runUntil([&] { return heardOf("setTop").size() == 1; }));
  EXPECT_EQ(heardOf("setTop")[0].at("type"), "match");
}

TEST_F(NetSocketTest, NameEntrySendsAndStoresTheNameAndRegainedFocusKeepsTheLink) {
  // The client is handed just the button and finds the text from there, so the input must sit
  // beside the button under the same parent.
  GameObject* entry = world().createObject("NameEntry");
  world().createObject("Input", entry)->addComponent<InputField>()->text = "Al\"dra";
  GameObject* button = world().createObject("Button", entry);
  net->setLogin(button);
  // The stored name keeps the bare quote; the backslash appears only in the JSON form that is
  // sent.
  EXPECT_EQ(PlayerPrefs::getString("name"), "Al\"dra");
  ASSERT_TRUE(runUntil([&] { return heardOf("setLogin").size() == 1; }));
  EXPECT_EQ(writeJson(heardOf("setLogin")[0]), R"({"userId":"new","name":"Al\"dra"})");
  // Focus regained while connected: the same link stays.
  world().setFocus(false);
  world().setFocus(true);
  // Half a second gives an unwanted reconnection time to show up in the connection count.
  const auto settle = std::chrono::steady_clock::now() + 500ms;
  runUntil([&] { return std::chrono::steady_clock::now() > settle; });
  EXPECT_TRUE(net->connected());
  EXPECT_EQ(net->socket->client().connectCount(), 1);
}

}  // namespace
