// The waves leaderboard over HTTP: the request, what the window shows of an answer of
// any shape, and the report of a cleared wave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Driver.h"
#include "army/Waves.h"
#include "online/AccountFixture.h"
#include "online/Top.h"
#include "platform/UI.h"

namespace {

// Each test launches the game and identifies it as user "abc", so the list requests below are
// expected to carry that id.
class TopRequestsTest : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    deviceWithId("abc");
    // The answer is set before the launch, so that the identifying request finds it.
    server.answer(R"({"userId":"abc"})");
    launchAndIdentify();
    formsReceived();
  }
  Top& top() { return *Top::TOP; }
  GameObject& rows() { return *top().topParent; }
  GameObject& window() { return *rows().parent()->parent(); }
  // The rows shown, each as "rank|name|value".
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    for (size_t i = 0; i < rows().childCount(); ++i) {
      GameObject* row = rows().child(i);
      // A child can still be counted after it stops being alive, so counting children alone could
      // report rows that are gone.
      if (!row->alive()) continue;
      std::string line;
      for (size_t c = 0; c < 3; ++c) line += (c ? "|" : "") + row->child(c)->getComponent<Text>()->text;
      out.push_back(line);
    }
    return out;
  }
  // Asks for the list with the window's own button and waits for the answer.
  void fetch(const std::string& answer) {
    server.answer(answer);
    // Starts from a value other than "waves", so the first test's check of type shows that the
    // fetch changed it.
    top().type = "all";
    top().getTop("all");
    ASSERT_TRUE(receives("getTop=abc"));
    ASSERT_TRUE(pumpUntil([] { return HttpClient::current()->outstanding() == 0; }, [this] { step(); }));
    step();
  }
};

TEST_F(TopRequestsTest, TheWavesListIsShownWithNamesAsPlainText) {
  // The rank is the place in the first list, not pos: Ada comes first and Bob second. pos fills
  // the value column whether it is the number 12 or the string "7".
  fetch(R"([[{"name":"Ada","pos":12},{"name":"<color=red>Bob</color>","pos":"7"}],{"me":3}])");
  EXPECT_TRUE(window().activeSelf());
  EXPECT_EQ(top().type, "waves");
  EXPECT_EQ(shown(), (std::vector<std::string>{"1|Ada|12", "2|Bob|7"}));
}

TEST_F(TopRequestsTest, AnswersOfTheWrongShapeBreakNothing) {
  // Leaves one row in place, so that "as they were" (1) can be told from "cleared" (0) in the
  // cases below.
  fetch(R"([[{"name":"Ada","pos":1}],0])");
  ASSERT_EQ(shown().size(), 1u);
  std::string thousands = "[[";
  for (int i = 0; i < 5000; ++i)
    thousands += (i ? "," : "") + std::string(R"({"name":"p)") + std::to_string(i) + R"(","pos":1})";
  thousands += "],0]";
  struct Case {
    const char* what;
    std::string answer;
    size_t rowsAfter;  // SIZE_MAX: as they were
  };
  const size_t kept = SIZE_MAX;
  const Case cases[] = {
      {"not JSON", "<html>oops</html>", kept},
      {"empty", "", kept},
      {"one element", R"([[{"name":"X","pos":1}]])", kept},
      {"a number", "42", kept},
      {"rows that are not a list", R"([{"name":"X"},0])", 0},
      {"a row without pos", R"([[{"name":"X","pos":1},{"name":"Y"},{"name":"Z","pos":3}],0])", 1},
      {"a row that is a number", R"([[7,{"name":"Z","pos":3}],0])", 0},
      {"an empty list", R"([[],0])", 0},
      {"thousands of rows", thousands, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = shown().size();
    fetch(c.answer);
    // The cases share one window, so a kept count is measured just before each fetch. The row
    // without pos ends the list: X stays, Y and the valid Z after it are not shown, which gives 1.
    EXPECT_EQ(shown().size(), c.rowsAfter == kept ? before : c.rowsAfter);
  }
}

TEST_F(TopRequestsTest, AClearedWaveIsReported) {
  Waves::W->waveEndSpawn = true;  // the last enemy of a wave is gone
  step();
  EXPECT_TRUE(receives("setTop=abc&score=0"));
}

TEST_F(TopRequestsTest, TheLeaderboardButtonsAskTheAccountService) {
  Driver driver(*game, kFrame);
  auto press = [&](const char* action, const char* name) {
    Json cmd{{"cmd", "press"}, {"action", action}};
    if (name) cmd["name"] = name;
    Json r = Json::parse(driver.handle(cmd.dump()));
    // A failed ASSERT in the lambda leaves the lambda, not the test.
    ASSERT_TRUE(r["ok"].get<bool>()) << r.dump();
  };
  server.answer(R"([[{"name":"Ada","pos":3}],0])");
  press("top", nullptr);
  ASSERT_TRUE(receives("getTop=abc"));
  ASSERT_TRUE(pumpUntil([&] { return window().activeSelf(); }, [&] { step(); }));
  EXPECT_EQ(shown(), (std::vector<std::string>{"1|Ada|3"}));
  server.answer(R"([[{"name":"Bob","pos":9}],0])");
  press("getTop", "all");  // the window's refresh
  ASSERT_TRUE(receives("getTop=abc"));
  // The window is already open here, so the wait looks for the new row instead of for the window.
  ASSERT_TRUE(pumpUntil([&] { return shown() == std::vector<std::string>{"1|Bob|9"}; }, [&] { step(); }));
}

}  // namespace
