// The account client against a loopback server with canned answers: who the player
// is, what an answer may change, the name step, and the restart report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "army/Waves.h"
#include "core/Main.h"
#include "online/Net.h"
#include "online/AccountFixture.h"
#include "platform/UI.h"
#include "ui/Notice.h"
#include "ui/Training.h"

namespace {

// Starts the whole game with a prepared stored identity and a canned answer, then checks what the
// answer changed: the ids in memory, the preferences and the forms the service received. The
// device and the answer must be set before the launch, since the game asks who the player is as it
// starts. Received forms are handed out once, so a test can discard the first ones and look at
// those that follow. The second fixture also places the stored tutorial on the name step, where
// the service's answer decides whether the player moves on.
class NetPhpTest : public AccountFixture {};

TEST_F(NetPhpTest, AFirstIdIsAdoptedAndTheDevicesGameStays) {
  deviceWithId("new");
  server.answer(R"([{"userId":"17","login":"Ada"}])");
  launchAndIdentify();
  std::deque<std::string> forms = formsReceived();
  ASSERT_FALSE(forms.empty());
  EXPECT_EQ(forms.front(), "start=new");
  EXPECT_EQ(NetPhp::netId, "17");
  EXPECT_EQ(NetPhp::NP->login, "Ada");
  EXPECT_EQ(NetPhp::NP->mainLogInData.userId, "17");
  EXPECT_EQ(PlayerPrefs::getString("netId"), "17");
  EXPECT_EQ(PlayerPrefs::getString("login"), "Ada");
  EXPECT_EQ(Net::netId, "17") << "the match connection follows";
  // A restart report would leave during these frames, so the check that follows does not pass
  // merely by looking too early.
  step(30);
  // rfind with position 0 tests whether the form begins with "restart=", because it can match
  // nowhere but at the start.
  for (const std::string& form : formsReceived()) EXPECT_NE(form.rfind("restart=", 0), 0u) << "no new game";
}

// A stored id other than "new" belongs to some player, so a different id in the answer means
// another user and the running game is not theirs.
TEST_F(NetPhpTest, AnotherIdStartsANewGameForThatUser) {
  deviceWithId("abc");
  server.answer(R"([{"userId":"17","login":"Ada"}])");
  launchAndIdentify();
  EXPECT_EQ(PlayerPrefs::getString("netId"), "17");
  EXPECT_EQ(Net::netId, "17");
  // The new game tells the service of the restart, under the new id.
  EXPECT_TRUE(receives("restart=17"));
}

TEST_F(NetPhpTest, AnAnswerWithTheStoredIdChangesOnlyTheName) {
  deviceWithId("17", "Old");
  // The number 17 must compare equal to the stored text "17"; otherwise the same player would lose
  // the game. The answer is also accepted without the array around the object.
  server.answer(R"({"userId":17,"login":"A[d]a"})");
  launchAndIdentify();
  EXPECT_EQ(NetPhp::netId, "17") << "a number serves as the id";
  EXPECT_EQ(NetPhp::NP->login, "Ada") << "brackets inside the name go with the array's";
  EXPECT_EQ(PlayerPrefs::getString("login"), "Ada");
  step(30);
  for (const std::string& form : formsReceived()) EXPECT_NE(form.rfind("restart=", 0), 0u) << "no new game";
}

// Answers that cannot be read, or that carry no id fit to keep, change nothing.
TEST_F(NetPhpTest, AnswersThatCannotBeReadChangeNothing) {
  // One MiB of text, which puts the answer that contains it over the size limit.
  const std::string megabyte(1 << 20, 'a');
  struct Case {
    const char* what;
    std::string body;
    int status = 200;
  };
  // An answer is taken whole or not at all: in the cases with a bad name the id "99" is well
  // formed and still must not be adopted. In the last case the body is fine and the status alone
  // rules it out.
  const Case cases[] = {
      {"not JSON", "<html>Service Unavailable</html>"},
      {"empty", ""},
      {"a JSON text that is not an object", R"("17")"},
      {"no userId", R"({"login":"Ada"})"},
      {"an empty userId", R"({"userId":"","login":"Ada"})"},
      {"a null userId", R"({"userId":null})"},
      {"an object for the userId", R"({"userId":{"id":"17"}})"},
      {"a userId with spaces", R"({"userId":"1 7"})"},
      {"a userId with control characters", "{\"userId\":\"17\\n\"}"},
      {"a userId too long", R"({"userId":")" + std::string(500, '7') + R"("})"},
      {"a name of half a megabyte", R"({"userId":"99","login":")" + std::string(500000, 'n') + R"("})"},
      {"a name that is an object", R"({"userId":"99","login":{"a":1}})"},
      {"two objects in the array", R"([{"userId":"1"},{"userId":"2"}])"},
      {"an answer over the size limit", R"({"userId":"99","login":")" + megabyte + R"("})"},
      {"a server error with a good body", R"({"userId":"99","login":"Ada"})", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round's game is closed before the preferences it uses are written again for the
    // next case.
    game.reset();
    deviceWithId("abc", "Old");
    server.answer(c.body, c.status);
    launchAndIdentify();
    EXPECT_EQ(NetPhp::netId, "abc");
    // The name in memory is still empty because no answer filled it, while the stored name
    // survives.
    EXPECT_EQ(NetPhp::NP->login, "");
    EXPECT_EQ(PlayerPrefs::getString("netId"), "abc");
    EXPECT_EQ(PlayerPrefs::getString("login"), "Old");
    for (const std::string& form : formsReceived()) EXPECT_NE(form.rfind("restart=", 0), 0u) << "no new game";
  }
}

TEST_F(NetPhpTest, WithoutAServiceTheGamePlaysOnAndKeepsItsId) {
  accountUrl = "http://127.0.0.1:1";  // nothing listens there
  deviceWithId("abc", "Old");
  // A failed request also ends the identification, so the launch does not wait for a service that
  // cannot answer.
  launchAndIdentify();
  EXPECT_EQ(PlayerPrefs::getString("netId"), "abc");
  EXPECT_EQ(PlayerPrefs::getString("login"), "Old");
  Main::M->restart();  // the restart's report fails quietly
  step(10);
  EXPECT_EQ(Waves::W->countWaves, 0);
}

TEST_F(NetPhpTest, ARestartIsReportedWithThePlayersId) {
  deviceWithId("abc");
  server.answer(R"({"userId":"abc","login":""})");
  launchAndIdentify();
  // Takes the forms from the launch away, so that just those sent after the restart remain to be
  // examined.
  formsReceived();
  Main::M->restart();
  EXPECT_TRUE(receives("restart=abc"));
}

TEST_F(NetPhpTest, AWaitForTheIdentityRunsOnceItIsAnsweredOrFailed) {
  deviceWithId("abc");
  // The answer is held back so that the game is still identifying when the callback is registered.
  server.answer(R"({"userId":"abc"})", 200, 400);
  startGame();
  ASSERT_TRUE(NetPhp::identifying());
  int ran = 0;
  NetPhp::whenIdentified([&] { ++ran; });
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(pumpUntil([] { return !NetPhp::identifying(); }, [this] { step(); }));
  EXPECT_EQ(ran, 1);
  // Once the identity is settled, the callback runs inside the call itself, with no frame in
  // between.
  NetPhp::whenIdentified([&] { ++ran; });
  EXPECT_EQ(ran, 2) << "once identified, at once";
}

// The name step, from a device whose tutorial stands there.
class NameStepTest : public AccountFixture {
 protected:
  // The preferences are written before any game exists, because the tutorial takes up its stored
  // step when the game starts.
  void SetUp() override {
    AccountFixture::SetUp();
    deviceWithId("abc");
    Prefs store(dir.path() / "prefs.sqlite");
    store.setInt(Training::kUpgradeKey, 1);
    store.setInt(Training::kIdKey, Training::kNameStep);
  }
  InputField& field() { return *Training::TR->training->find("Input/Input")->getComponent<InputField>(); }
  // Makes the same call as the button, handing over the button object from which the client finds
  // the name field.
  void confirm() { NetPhp::NP->setLogin(Training::TR->training->find("Input/Button_Confirm")); }
};

TEST_F(NameStepTest, TheNameGoesToTheServiceAndItsAnswerMovesTheStepOnOnce) {
  server.answer(R"({"userId":"abc"})");
  launchAndIdentify();
  formsReceived();
  ASSERT_EQ(Training::TR->trainingId, Training::kNameStep);
  confirm();
  EXPECT_TRUE(formsReceived().empty()) << "an empty name sends nothing";
  field().text = "Ada & <b>Bob</b>";
  // The delay keeps the first request open while the button is pressed again, so the second press
  // must be dropped rather than queued.
  server.answer("ok", 200, 300);
  confirm();
  confirm();  // pressed again while the first is on its way
  ASSERT_TRUE(pumpUntil([] { return Training::TR->trainingId != Training::kNameStep; }, [this] { step(); }));
  // Further frames leave time for a second answer to move the step on once more, if one had been
  // sent for.
  step(30);
  EXPECT_EQ(Training::TR->trainingId, Training::kNameStep + 1) << "one answer, one step";
  std::deque<std::string> forms = formsReceived();
  ASSERT_EQ(forms.size(), 1u);
  // The encoding keeps the "&" of the name from being read as the start of another field. The tags
  // are sent as typed, since judging the name is left to the service.
  EXPECT_EQ(forms[0], "setLogin=abc&login=Ada+%26+%3Cb%3EBob%3C%2Fb%3E");
}

// A name the service refuses keeps the step and shows why; a service that is down passes
// it, and the name waits for the service.
TEST_F(NameStepTest, ARefusedNameStaysWithItsReasonADownServicePassesWithTheNameKept) {
  server.answer(R"({"userId":"abc"})");
  launchAndIdentify();
  field().text = "Ada";
  server.answer("name may not contain < or >\n", 400);
  confirm();
  ASSERT_TRUE(receives("setLogin=abc&login=Ada"));
  // Receiving the form does not mean that its answer has arrived, so the test waits until no
  // request is open before it checks that the step stayed.
  ASSERT_TRUE(pumpUntil([] { return HttpClient::current()->outstanding() == 0; }, [this] { step(); }));
  step();
  EXPECT_EQ(Training::TR->trainingId, Training::kNameStep);
  // The reason is the body of the service's answer, with its trailing line break removed.
  EXPECT_EQ(Notice::shown(), "This name cannot be used: name may not contain < or >");
  // A 503 says nothing about the name itself, unlike the 400 before it, so the player is let
  // through and the name is stored under its own key for later.
  server.answer("down", 503);
  confirm();
  ASSERT_TRUE(pumpUntil([] { return Training::TR->trainingId != Training::kNameStep; }, [this] { step(); }));
  EXPECT_EQ(PlayerPrefs::getString(NetPhp::kLoginWaitingKey), "Ada");
}

}  // namespace
