// The game flow around a match: the end panel, going home and restarting move the
// match state and swap the panels.
#include <gtest/gtest.h>

#include "core/GameFixture.h"
#include "core/Main.h"
#include "online/Net.h"
#include "platform/UI.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

// Starts each test inside a running match and checks what Main's calls leave in the panels and in
// Net. endMatch() shows the end panel in place of AllPanel and sets net->endMatch, but leaves
// inMatch set. backToHome() and restart() both swap the panels back and reset typeMatch to 0; of
// the three calls, backToHome() alone clears inMatch.
class MatchFlowTest : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    step(66);
    ui = UIElements::UI;
    net = Net::N;
    ASSERT_NE(net, nullptr);
    wave = world().createObject("waveButton");
    ui->waveButton = wave;
    net->inMatch = true;
  }
  GameObject* child(const char* name) { return ui->endMatchPanel->find(name); }

  UIElements* ui = nullptr;
  Net* net = nullptr;
  GameObject* wave = nullptr;
};

TEST_F(MatchFlowTest, AWonMatchShowsWinInPlaceOfTheBase) {
  // Hidden first, so that the last check proves endMatch() shows the button again.
  wave->setActive(false);
  Main::M->endMatch(true);
  EXPECT_TRUE(ui->endMatchPanel->activeSelf());
  EXPECT_FALSE(ui->AllPanel->activeSelf());
  EXPECT_TRUE(child("Win")->activeSelf());
  EXPECT_FALSE(child("Lose")->activeSelf());
  EXPECT_TRUE(net->endMatch);
  EXPECT_TRUE(net->inMatch) << "the match runs on until going home or a disconnect";
  EXPECT_TRUE(wave->activeSelf());
}

TEST_F(MatchFlowTest, ALostMatchShowsLose) {
  net->typeMatch = 1;
  Main::M->endMatch(false);
  EXPECT_FALSE(child("Win")->activeSelf());
  EXPECT_TRUE(child("Lose")->activeSelf());
  EXPECT_TRUE(net->endMatch);
}

TEST_F(MatchFlowTest, GoingHomeEndsTheMatchState) {
  net->typeMatch = 1;
  Main::M->endMatch(true);
  Main::M->backToHome();
  EXPECT_FALSE(ui->endMatchPanel->activeSelf());
  EXPECT_TRUE(ui->AllPanel->activeSelf());
  EXPECT_FALSE(net->inMatch);
  EXPECT_EQ(net->typeMatch, 0);
  // Going home does not take back the mark that endMatch() set.
  EXPECT_TRUE(net->endMatch);
}

TEST_F(MatchFlowTest, ARestartKeepsTheMatchRunningButForgetsItsKind) {
  net->typeMatch = 1;
  Main::M->endMatch(false);
  Main::M->restart();
  EXPECT_FALSE(ui->endMatchPanel->activeSelf());
  EXPECT_TRUE(ui->AllPanel->activeSelf());
  EXPECT_TRUE(net->inMatch);
  EXPECT_EQ(net->typeMatch, 0);
}

TEST_F(MatchFlowTest, TheEndPanelSaysWhatTheMatchBroughtOrCost) {
  struct Case {
    bool won;
    int typeMatch;
    const char* key;
  } cases[] = {{true, 0, "resultWinReady"},
               {false, 0, "resultLoseReady"},
               {true, 1, "resultWinSession"},
               {false, 1, "resultLoseSession"}};
  // The end panel stays open between rounds, so each endMatch() must write the text anew, whatever
  // the previous case left there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    net->inMatch = true;
    net->typeMatch = c.typeMatch;
    Main::M->endMatch(c.won);
    EXPECT_TRUE(child("Result")->activeInHierarchy());
    EXPECT_EQ(ui->resultText->text, Translate::get(c.key));
  }
  EXPECT_NE(Translate::get("resultLoseReady").find("base"), std::string::npos) << "a lost ready match costs the base";
  Translate::changeLanguage("Russian");
  // The last case was a lost session battle; its text must change with the language without
  // another endMatch().
  EXPECT_EQ(ui->resultText->text, Translate::get("resultLoseSession")) << "the line follows the language";
  Translate::changeLanguage("English");
}

}  // namespace
