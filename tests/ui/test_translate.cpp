// Localisation: the language choice and its memory, the switch, the three tables and
// the labels that follow the language.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "army/WarriorMain.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "ui/Translate.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace fs = std::filesystem;

namespace {

constexpr float kFrame = 1.0f / 60;

// The preferences file outlives a World, so one test can play several runs of the app.
class TranslateTest : public ::testing::Test {
 protected:
  // The directory name joins the process id with the test's name, so test processes running side
  // by side do not share a preferences file, and leftovers under the same name are cleared before
  // the store opens. PlayerPrefs is given a raw pointer, so prefs_ has to stay alive until
  // TearDown detaches it.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("kestrune-translate-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    prefs_ = std::make_unique<Prefs>(dir_ / "prefs.sqlite");
    ASSERT_TRUE(prefs_->ok()) << prefs_->lastError();
    PlayerPrefs::use(prefs_.get());
    Device::setSystemLanguage("English");
  }
  // The order matters: the world goes while its components can still reach the store, PlayerPrefs
  // is detached next, and only then is the store destroyed, so no pointer to a dead store remains.
  // The error_code overload keeps a failed delete from throwing out of TearDown.
  void TearDown() override {
    endRun();
    PlayerPrefs::use(nullptr);
    prefs_.reset();
    Device::setSystemLanguage("English");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // One start of the app: the main panel's texts, the army, and the Translate object.
  void startRun(const std::string& systemLanguage) {
    // The old world is torn down before the new one is built. Assigning to world_ alone would
    // construct the second World while the first was still alive, and the components are reached
    // through statics such as Translate::TL and UIElements::UI.
    endRun();
    Device::setSystemLanguage(systemLanguage);
    world_ = std::make_unique<World>();
    GameObject* canvas = world_->createObject("Canvas");
    canvas->addComponent<Canvas>();
    ui_ = canvas->addComponent<UIElements>();
    // The panel's Ref slots are filled here, and the army is made, before the Translate object
    // exists, because its first activation writes the panel and the attack label depends on the
    // army.
    for (Ref<Text>* field : panelFields()) {
      GameObject* o = world_->createObject("Text", canvas);
      *field = o->addComponent<Text>();
    }
    army_ = world_->createObject("Army")->addComponent<WarriorMain>();
    translate_ = world_->createObject("Translate")->addComponent<Translate>();
    world_->step(kFrame);  // Translate's first activation
  }
  void endRun() {
    // The three raw pointers point into the world and own nothing, so they are cleared along with
    // it. It is harmless when no run has started.
    world_.reset();
    ui_ = nullptr;
    army_ = nullptr;
    translate_ = nullptr;
  }

  // Hands out the addresses of the slots, so startRun can fill them and panelTexts can read them
  // through one list. The order is a contract with kEnglishPanel and kRussianPanel, which are
  // compared index by index: a field added or moved here needs the same change in both lists.
  // Needs a live ui_.
  std::vector<Ref<Text>*> panelFields() {
    UIElements& u = *ui_;
    return {&u.buildingText, &u.sessionText,         &u.matchText,   &u.waveText,
            &u.atackText,    &u.tasksText,           &u.topText,     &u.winText,
            &u.loseText,     &u.buildText,           &u.sureText,    &u.confirmText,
            &u.canselText,   &u.upgradeBuildingText, &u.restartText, &u.supportText,
            &u.sure1Text,    &u.confirm1Text,        &u.cansel1Text, &u.setWaveText,
            &u.feedBackText};
  }
  // Follows every Ref without a null check, so it is only for runs where the whole panel is still
  // there.
  std::vector<std::string> panelTexts() {
    std::vector<std::string> out;
    for (Ref<Text>* field : panelFields()) out.push_back((*field)->text);
    return out;
  }

  // A scene label with a TranslateElement, shown or not.
  Text* label(const std::string& key, bool shown = true) {
    // Made inactive and filled in first, as a scene object is before it wakes.
    GameObject* o = world_->createObject("Label");
    o->setActive(false);
    Text* text = o->addComponent<Text>();
    o->addComponent<TranslateElement>()->key = key;
    o->setActive(shown);
    return text;
  }

  // Reads the store itself instead of asking Translate, so a test can tell a saved choice from one
  // held only in memory.
  std::string storedLanguage() const { return prefs_->getString("Language"); }

  fs::path dir_;
  std::unique_ptr<Prefs> prefs_;
  std::unique_ptr<World> world_;
  UIElements* ui_ = nullptr;
  WarriorMain* army_ = nullptr;
  Translate* translate_ = nullptr;
};

// Expected texts in the order of panelFields(), 21 in each language. The fifth is the attack label
// for an army that stands; with atackCheck set it reads "ATTACK" instead, so this list fits only
// the standing state.
const std::vector<std::string> kEnglishPanel = {
    "BUILDINGS",
    "SESSION MATCH",
    "MATCH",
    "WAVE START",
    "STAY",
    "TASKS",
    "TOP",
    "You Win",
    "You lost",
    "BUILD",
    "Are you Sure?",
    "Confirm",
    "Cansel",
    "Upgrade this building?",
    "Restart",
    "Support",
    "Are you Sure?",
    "Confirm",
    "Cansel",
    "Start a wave?",
    "Feedback, here you can set \n question, tell us about the found bug,\n help you adjust your game "
    "balance.\n Thank you for your help!"};

const std::vector<std::string> kRussianPanel = {
    "ПОСТРОЙКИ",
    "СЕССИОННАЯ БИТВА",
    "МАТЧ",
    "ВОЛНА",
    "НА БАЗУ",
    "ЗАДАНИЯ",
    "ТОП",
    "Победа!",
    "Поражение",
    "ПОСТРОИТЬ",
    "Вы уверены?",
    "Да",
    "Нет",
    "Улучшить это здание?",
    "Рестарт",
    "Поддержка",
    "Вы уверены?",
    "Да",
    "Нет",
    "Начать волну?",
    "Обратная связь, здесь вы можете задать\n вопрос, рассказать о найденном баге,\n помочь настроить "
    "баланс в игре.\n Спасибо вам за помошь!"};

// The language the device reports, and the table language that must be both current and stored
// after the run.
struct FirstRunCase {
  const char* system;
  const char* language;
};

TEST_F(TranslateTest, FirstRunPicksTheLanguageFromTheDeviceAndStoresIt) {
  const FirstRunCase cases[] = {
      {"English", "English"},    {"Russian", "Russian"}, {"Ukrainian", "Russian"},
      {"Belarusian", "Russian"}, {"German", "English"},  {"Chinese", "English"},
      {"Unknown", "English"},    {"", "English"},        {"russian", "English"},  // the engine's spelling only
  };
  for (const FirstRunCase& c : cases) {
    SCOPED_TRACE(c.system);
    // Makes every case a first run. Without it the "Russian" case would find the "English" stored
    // by the case before it and never look at the device.
    prefs_->deleteAll();
    startRun(c.system);
    EXPECT_EQ(storedLanguage(), c.language);
    EXPECT_EQ(Translate::LG, c.language);
    EXPECT_EQ(Translate::TL, translate_);
    EXPECT_EQ(panelTexts(), std::string(c.language) == "Russian" ? kRussianPanel : kEnglishPanel);
  }
}

TEST(DeviceLanguageTest, TheLocaleNamesTheSystemLanguage) {
  const char* saved = std::getenv("LANG");
  // Copied at once, because later setenv and unsetenv calls may invalidate the pointer getenv
  // returned. After this, saved is only tested for null, which tells a LANG that was unset from
  // one that was empty. LC_ALL and LC_MESSAGES are cleared since by POSIX rules they outrank LANG.
  const std::string before = saved ? saved : "";
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  const std::pair<const char*, const char*> cases[] = {{"uk_UA.UTF-8", "Ukrainian"}, {"be_BY.UTF-8", "Belarusian"},
                                                       {"ru_RU.UTF-8", "Russian"},   {"en_GB.UTF-8", "English"},
                                                       {"C.UTF-8", "English"},       {"de_DE.UTF-8", "Unknown"}};
  // Checks two stages: locale to system language, then system language to table language.
  // "uk_UA.UTF-8" gives "Ukrainian" and then "Russian"; "de_DE.UTF-8" gives "Unknown" and then
  // "English".
  for (const auto& [locale, language] : cases) {
    ::setenv("LANG", locale, 1);
    EXPECT_EQ(Device::environmentLanguage(), language) << locale;
    EXPECT_EQ(Translate::languageForSystem(Device::environmentLanguage()),
              std::string(language) == "English" || std::string(language) == "Unknown" ? "English" : "Russian")
        << locale;
  }
  if (saved) ::setenv("LANG", before.c_str(), 1);
  else ::unsetenv("LANG");
}

// Each restart uses a device language that would lead to the other choice: a German device alone
// would give English, yet the stored Russian wins. The second half turns it round, with a choice
// made by changeLanguage instead of taken from the device.
TEST_F(TranslateTest, TheStoredChoiceOutlivesRestartsWhateverTheDeviceSays) {
  startRun("Ukrainian");
  ASSERT_EQ(storedLanguage(), "Russian");
  startRun("German");
  EXPECT_EQ(Translate::LG, "Russian");
  EXPECT_EQ(ui_->sessionText->text, "СЕССИОННАЯ БИТВА");

  Translate::changeLanguage("English");
  startRun("Russian");
  EXPECT_EQ(storedLanguage(), "English");
  EXPECT_EQ(Translate::LG, "English");
  EXPECT_EQ(ui_->sessionText->text, "SESSION MATCH");
}

// A stored value counts only if it equals a table language exactly; prefixes, another case and an
// extra letter are all refused. The device says "Belarusian" because that leads to Russian, so a
// plain fallback to English would fail the test. Each pass overwrites the "Russian" left by the
// one before.
TEST_F(TranslateTest, AStoredTextThatNamesNoLanguageIsChosenAgain) {
  for (const char* stored : {"en", "ru", "E", "Рус", "english", "Englishh", "German"}) {
    SCOPED_TRACE(stored);
    prefs_->setString("Language", stored);
    startRun("Belarusian");
    EXPECT_EQ(storedLanguage(), "Russian");
    EXPECT_EQ(Translate::LG, "Russian");
    EXPECT_EQ(ui_->matchText->text, "МАТЧ");
  }
}

TEST_F(TranslateTest, SwitchingRewritesTheMainPanelAndIsStored) {
  startRun("Russian");
  Translate::changeLanguage("English");
  EXPECT_EQ(Translate::LG, "English");
  EXPECT_EQ(storedLanguage(), "English");
  EXPECT_EQ(panelTexts(), kEnglishPanel);  // the army stands: "STAY"

  // The switch picks the attack label from this flag: "НА БАЗУ" or "STAY" when false, "АТАКА" or
  // "ATTACK" when true. The label is checked only after a switch, not on the change of the flag
  // itself.
  army_->atackCheck = true;
  Translate::changeLanguage("Russian");
  EXPECT_EQ(storedLanguage(), "Russian");
  EXPECT_EQ(ui_->atackText->text, "АТАКА");
  Translate::changeLanguage("English");
  EXPECT_EQ(ui_->atackText->text, "ATTACK");
}

// The view writes the building names on their pictures itself, through the UI model.
TEST_F(TranslateTest, TheViewsOwnTextsFollowTheSwitch) {
  startRun("English");
  EXPECT_EQ(ShownText::text("Cannon"), "Cannon");
  Translate::changeLanguage("Russian");
  EXPECT_EQ(ShownText::currentLanguage(), "Russian");
  EXPECT_EQ(ShownText::text("Cannon"), Translate::get("Cannon"));
  // Needed beside the line above: an unknown key comes back as itself, so if "Cannon" had no
  // Russian entry both lookups would return "Cannon" and still agree.
  EXPECT_NE(ShownText::text("Cannon"), "Cannon");
  EXPECT_EQ(ShownText::text("no such key"), "no such key");
}

TEST_F(TranslateTest, ANameThatIsNoTableLanguageChangesNothing) {
  startRun("English");
  // A marker no table holds. If a refused name still rewrote the panel, even in the current
  // language, this would turn into "BUILD".
  ui_->buildText->text = "untouched";
  for (const char* name : {"German", "", "russian", "Button"}) {
    SCOPED_TRACE(name);
    Translate::changeLanguage(name);
    EXPECT_EQ(Translate::LG, "English");
    EXPECT_EQ(storedLanguage(), "English");
    EXPECT_EQ(ui_->buildText->text, "untouched");
    EXPECT_EQ(Translate::get("build"), "BUILD");
  }
}

TEST_F(TranslateTest, SwitchingSkipsPanelTextsTheSceneDoesNotHave) {
  startRun("English");
  // Two ways for a text to be missing: its object is destroyed while the slot still refers to it,
  // or the slot itself is null. The switch has to pass over both and still write the rest. The
  // step after each destroy lets the removal take effect before the next check.
  world_->destroy(ui_->waveText->gameObject());
  ui_->topText = nullptr;
  world_->step(kFrame);
  world_->destroy(army_->gameObject());
  world_->step(kFrame);
  ASSERT_EQ(WarriorMain::WM, nullptr);
  Translate::changeLanguage("Russian");
  EXPECT_EQ(ui_->sessionText->text, "СЕССИОННАЯ БИТВА");
  EXPECT_EQ(ui_->atackText->text, "НА БАЗУ");  // no army: it stands

  // From here ui_ no longer points at a live object and must not be used; only the statics are
  // checked.
  world_->destroy(ui_->gameObject());
  world_->step(kFrame);
  ASSERT_EQ(UIElements::UI, nullptr);
  Translate::changeLanguage("English");  // no main panel at all
  EXPECT_EQ(Translate::LG, "English");
}

// One key with its expected text in both languages; table selects which of the three getters
// lookUp calls.
struct Lookup {
  enum Table { Main, Training, Big } table;
  const char* key;
  const char* english;
  const char* russian;
};

std::string lookUp(const Lookup& l) {
  switch (l.table) {
    case Lookup::Main: return Translate::get(l.key);
    case Lookup::Training: return Translate::getTraning(l.key);
    case Lookup::Big: return Translate::getBigText(l.key);
  }
  // Reached only if table holds a value outside the enum; the three cases all return.
  return {};
}

TEST_F(TranslateTest, LookupsFollowTheCurrentLanguageInAllThreeTables) {
  // The last row borrows its texts from the panel lists, whose strings live for the whole program,
  // so the c_str() pointers stay valid. "HP" reads the same in both languages, so that row shows
  // only that the key is found.
  const Lookup cases[] = {
      {Lookup::Main, "building", "BUILDINGS", "ПОСТРОЙКИ"},
      {Lookup::Main, "HP", "HP", "HP"},
      {Lookup::Main, "PG", "Priority goal", "Приоритетная ель"},
      {Lookup::Main, "ok", "Confirm", "ОК"},
      {Lookup::Main, "Gold mine", "Gold mine", "Шахта золота"},
      {Lookup::Main, "Main", "Main", "Главное здание"},
      {Lookup::Main, "startWave", "Start a wave?", "Начать волну?"},
      {Lookup::Training, "0", "To mine gold \n you need a mine \n let's build it",
       "Для добычи золота \n нужна шахта \n давайте ее построим"},
      {Lookup::Training, "5", "To increase the \n limit of buildings \n pump \n the main buildin",
       "Чтобы увеличить \n лимит построек \n прокачаем \n главное здание"},
      {Lookup::Training, "9", "What should I call you?", "Как вас называть?"},
      {Lookup::Training, "10", "Click on the \n button To launch a \n wave of enemie",
       "Нажмите на кнопку \n Чтобы запустить \n волну врагов"},
      {Lookup::Big, "feedBackText", kEnglishPanel.back().c_str(), kRussianPanel.back().c_str()},
  };
  startRun("English");
  for (const char* language : {"English", "Russian"}) {
    Translate::changeLanguage(language);
    for (const Lookup& l : cases) {
      SCOPED_TRACE(std::string(language) + " " + l.key);
      EXPECT_EQ(lookUp(l), std::string(language) == "English" ? l.english : l.russian);
    }
  }
  EXPECT_NE(Translate::getTraning("0").find('\n'), std::string::npos) << "line breaks are real ones";
}

TEST_F(TranslateTest, BothLanguagesHoldTheSameKeysInTheSameOrder) {
  startRun("English");
  struct Table {
    const Json& json;
    size_t size;
    const char* first;
    const char* last;
  };
  // The first and last keys also pin the order of insertion. Sorted as text, "10" would come
  // straight after "0" in the tutorial table; here it must be the last of 11.
  for (const Table& t :
       {Table{Translate::Tl, 60, "building", "resultLoseSession"}, Table{Translate::TlT, 11, "0", "10"},
        Table{Translate::TlbigText, 1, "feedBackText", "feedBackText"}}) {
    ASSERT_EQ(t.json.size(), 2u);
    const Json& english = t.json.at("English");
    const Json& russian = t.json.at("Russian");
    // The sizes are asserted, not just expected, because the loop below ends on the English
    // iterator alone: a shorter Russian table would send r past its end.
    ASSERT_EQ(english.size(), t.size);
    ASSERT_EQ(russian.size(), t.size);
    EXPECT_EQ(english.begin().key(), t.first);
    EXPECT_EQ((--english.end()).key(), t.last);
    for (auto e = english.begin(), r = russian.begin(); e != english.end(); ++e, ++r) {
      EXPECT_EQ(e.key(), r.key());
      EXPECT_FALSE(e->get<std::string>().empty()) << e.key();
      EXPECT_FALSE(r->get<std::string>().empty()) << r.key();
    }
  }
  EXPECT_EQ(Translate::Tl.begin().key(), "English");
  Translate::loadTL();  // a second fill replaces, it does not add
  EXPECT_EQ(Translate::Tl.at("English").size(), 60u);
}

// The getters differ on a miss: get returns the key, so a name without an entry still shows
// something, while getTraning and getBigText return an empty text. "0" is a tutorial key, so
// get("0") misses in the main table and gives back "0".
TEST_F(TranslateTest, AMissingKeyShowsTheKeyOrNoTutorialText) {
  startRun("Russian");
  EXPECT_EQ(Translate::get("Unknown building"), "Unknown building");
  EXPECT_EQ(Translate::get(""), "");
  EXPECT_EQ(Translate::getTraning("11"), "");
  EXPECT_EQ(Translate::getTraning("building"), "");  // the tables do not mix
  EXPECT_EQ(Translate::get("0"), "0");
  EXPECT_EQ(Translate::getBigText("nothing"), "");
}

TEST_F(TranslateTest, LabelsFollowEverySwitchShownOrHidden) {
  startRun("English");
  Text* speed = label("Speed");
  Text* hidden = label("Keep", false);
  world_->step(kFrame);
  EXPECT_EQ(speed->text, "Speed");
  EXPECT_EQ(hidden->text, "") << "not shown yet";

  Translate::changeLanguage("Russian");
  EXPECT_EQ(speed->text, "Скорость") << "a label on the screen takes the new language at once";
  // No step follows before the check, so the label must take its text within setActive itself.
  hidden->gameObject()->setActive(true);
  EXPECT_EQ(hidden->text, "Хранение") << "first shown after the switch: the new language";

  // Hidden with "Хранение" in it, the label has to look up its key again when next shown, not only
  // the first time.
  hidden->gameObject()->setActive(false);
  Translate::changeLanguage("English");
  hidden->gameObject()->setActive(true);
  EXPECT_EQ(hidden->text, "Keep") << "hidden during a switch: in the new language when shown again";
  EXPECT_EQ(speed->text, "Speed");
}

TEST_F(TranslateTest, CopiesOfALabelTemplateTranslateThemselves) {
  startRun("Russian");
  GameObject* templ = world_->createTemplate("Prefabs/Label");
  templ->addComponent<Text>()->text = "placeholder";
  templ->addComponent<TranslateElement>()->key = "Damage";
  GameObject* first = world_->instantiate(*templ);
  world_->step(kFrame);
  EXPECT_EQ(first->getComponent<Text>()->text, "Урон");
  // The source already carries "Урон" in place of the placeholder, so this covers copying a label
  // that has been translated, not just a fresh template.
  GameObject* second = world_->instantiate(*first);  // a copy of a shown label
  world_->step(kFrame);
  EXPECT_EQ(second->getComponent<Text>()->text, "Урон");
  EXPECT_EQ(templ->getComponent<Text>()->text, "placeholder") << "the template stays as made";
}

// The stored language and the device's differ on purpose: "Перезарядка" can appear only if the
// label is translated after the stored choice has been read. startRun is not used, because it
// makes the Translate object outside a load and before any label.
TEST_F(TranslateTest, LabelsInTheSceneAtLoadUseTheLanguageSettledThatRun) {
  prefs_->setString("Language", "Russian");
  Device::setSystemLanguage("English");
  // No endRun is needed first, since world_ is still null in this test.
  world_ = std::make_unique<World>();
  world_->beginLoad();
  // The label comes before the Translate object: its text must still be translated.
  GameObject* o = world_->createObject("Label");
  Text* text = o->addComponent<Text>();
  o->addComponent<TranslateElement>()->key = "Reload";
  world_->createObject("Translate")->addComponent<Translate>();
  world_->endLoad();
  world_->step(kFrame);
  EXPECT_EQ(text->text, "Перезарядка");
}

}  // namespace
