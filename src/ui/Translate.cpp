// The compiled-in texts and the language choice and switch.
#include "ui/Translate.h"

#include <array>

#include "army/WarriorMain.h"
#include "base/BuildingsMain.h"
#include "platform/Device.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "ui/TranslateElement.h"
#include "ui/UIElements.h"

namespace {

// One text in both languages; a row holds both so the two languages cannot drift apart.
struct TextRow {
  // The same key finds the row in either language. Main texts use words, while the tutorial's keys
  // are step numbers written as text, which Training makes from its trainingId.
  const char* key;
  const char* english;
  const char* russian;
};

// Main texts: buttons, panels, value rows and building names.
constexpr std::array kMainTexts = {
    TextRow{"building", "BUILDINGS", "ПОСТРОЙКИ"},
    TextRow{"build", "BUILD", "ПОСТРОИТЬ"},
    TextRow{"session", "SESSION MATCH", "СЕССИОННАЯ БИТВА"},
    TextRow{"match", "MATCH", "МАТЧ"},
    TextRow{"matchSearching", "Looking for an opponent", "Ищем соперника"},
    TextRow{"matchRunning", "A match is on", "Матч уже идёт"},
    TextRow{"matchTutorial", "Matches open after the tutorial", "Матчи откроются после обучения"},
    TextRow{"matchEndedAway", "The match ended while you were away", "Матч закончился, пока вас не было"},
    TextRow{"feedBackBlank", "Write a message first", "Сначала напишите сообщение"},
    TextRow{"nameRefused", "This name cannot be used", "Это имя нельзя использовать"},
    TextRow{"wavestart", "WAVE START", "ВОЛНА"},
    TextRow{"stay", "STAY", "НА БАЗУ"},
    TextRow{"atack", "ATTACK", "АТАКА"},
    TextRow{"tasks", "TASKS", "ЗАДАНИЯ"},
    TextRow{"top", "TOP", "ТОП"},
    TextRow{"win", "You Win", "Победа!"},
    TextRow{"lose", "You lost", "Поражение"},
    TextRow{"CB", "Count buildings", "Количество зданий"},
    TextRow{"PT", "Production time", "Время производства"},
    TextRow{"Storage", "Storage", "Склад"},
    TextRow{"Capacity", "Capacity", "Вместимость"},
    TextRow{"AR", "Attack radius", "Радиус атаки"},
    TextRow{"Damage", "Damage", "Урон"},
    TextRow{"Reload", "Reload", "Перезарядка"},
    TextRow{"Speed", "Speed", "Скорость"},
    TextRow{"HP", "HP", "HP"},
    TextRow{"Lvl", "Lvl", "Уровень"},
    TextRow{"Power", "Power", "Мощность"},
    TextRow{"PG", "Priority goal", "Приоритетная ель"},
    TextRow{"Production", "Production", "Продукция"},
    TextRow{"Keep", "Keep", "Хранение"},
    TextRow{"sure", "Are you Sure?", "Вы уверены?"},
    TextRow{"upgradeBuilding", "Upgrade this building?", "Улучшить это здание?"},
    TextRow{"confirm", "Confirm", "Да"},
    TextRow{"cansel", "Cansel", "Нет"},
    TextRow{"Splash", "Splash", "Сплеш"},
    TextRow{"restart", "Restart", "Рестарт"},
    TextRow{"support", "Support", "Поддержка"},
    TextRow{"ok", "Confirm", "ОК"},
    TextRow{"Gold mine", "Gold mine", "Шахта золота"},
    TextRow{"Iron mine", "Iron mine", "Шахта железа"},
    TextRow{"Gold warehouse", "Gold warehouse", "Склад золота"},
    TextRow{"Iron warehouse", "Iron warehouse", "Склад железа"},
    TextRow{"Cannon", "Cannon", "Пулемет"},
    TextRow{"Rocket", "Rocket", "Рокетница"},
    TextRow{"Mortar", "Mortar", "Мортира"},
    TextRow{"Casern", "Casern", "Казарма"},
    TextRow{"Barrack", "Barrack", "Барак"},
    TextRow{"Main", "Main", "Главное здание"},
    TextRow{"Laboratory", "Laboratory", "Лаборатория"},
    TextRow{"startWave", "Start a wave?", "Начать волну?"},
    TextRow{"notEnough0", "Not enough gold", "Не хватает золота"},
    TextRow{"notEnough1", "Not enough iron", "Не хватает железа"},
    TextRow{"notEnough", "Not enough resources", "Не хватает ресурсов"},
    TextRow{"baseFull", "No room for more buildings: upgrade the Main",
            "Нет места для зданий: улучшите Главное здание"},
    TextRow{"noRoom", "No room in the barracks: build or upgrade a Barrack",
            "В бараках нет места: постройте или улучшите Барак"},
    TextRow{"resultWinReady", "The win counts on the leaderboard.\nBuildings lost in the match stay lost.",
            "Победа засчитана в таблице лидеров.\nЗдания, потерянные в матче, не вернуть."},
    TextRow{"resultWinSession", "The win counts on the leaderboard.\nYour base is as it was.",
            "Победа засчитана в таблице лидеров.\nВаша база осталась прежней."},
    TextRow{"resultLoseReady", "A lost match costs the base:\nthe game starts over.",
            "Проигранный матч стоит базы:\nигра начинается заново."},
    TextRow{"resultLoseSession", "A session battle costs nothing:\nyour base is as it was.",
            "Сессионная битва ничего не стоит:\nваша база осталась прежней."},
};

// Long texts: the feedback panel's explanation.
constexpr std::array kBigTexts = {
    TextRow{"feedBackText",
            "Feedback, here you can set \n question, tell us about the found bug,\n help you adjust your game "
            "balance.\n Thank you for your help!",
            "Обратная связь, здесь вы можете задать\n вопрос, рассказать о найденном баге,\n помочь настроить баланс в "
            "игре.\n Спасибо вам за помошь!"},
};

// Tutorial texts, one per step.
constexpr std::array kTrainingTexts = {
    TextRow{"0", "To mine gold \n you need a mine \n let's build it",
            "Для добычи золота \n нужна шахта \n давайте ее построим"},
    TextRow{"1", "We also need iron \n let's build a mine \n to produce it",
            "Для добычи железа \n постройте \n шахту железа"},
    TextRow{"2", "Iron is stored \n in its warehouse \n for its production",
            "Железо храниться \n на своем складе \n постройте его"},
    TextRow{"3", "Now let \n build a Casern \n for the production of warriors",
            "Теперь \n построим Казарму \n Для производства воинов"},
    TextRow{"4", "Wars must \n be located somewhere \n let's build a Barracks for them",
            "Войны должны \n где-то распологаться \n построим для них Барак"},
    TextRow{"5", "To increase the \n limit of buildings \n pump \n the main buildin",
            "Чтобы увеличить \n лимит построек \n прокачаем \n главное здание"},
    TextRow{"6", "And now we will protect \n your base \n build a gun",
            "А теперь защитим \n свою базу \n постройте пушку"},
    TextRow{"7", "This button starts a \n session match \n with another player",
            "Эта кнопка запускает \n сессионный матч \n с другим игроком"},
    TextRow{"8",
            "And then you will go into battle \n with your base take into account \n what will be lost here \n lost "
            "forever",
            "А тут в бой вы пойдете \n со своей базой учтите \n что будет здесь потеряно \n потеряно навсегда"},
    TextRow{"9", "What should I call you?", "Как вас называть?"},
    TextRow{"10", "Click on the \n button To launch a \n wave of enemie",
            "Нажмите на кнопку \n Чтобы запустить \n волну врагов"},
};

// Turns rows into a two-level table, language first and then key, so that switching language only
// changes which half is read. The row count is a template parameter because each text array has
// its own length. If two rows shared a key, the later one would replace the earlier in both
// languages.
template <size_t N>
void fillTable(Json& table, const std::array<TextRow, N>& rows) {
  Json english = Json::object();
  Json russian = Json::object();
  for (const TextRow& row : rows) {
    english[row.key] = row.english;
    russian[row.key] = row.russian;
  }
  // Starting from an empty object drops whatever the table held, so filling it again leaves no old
  // entries behind.
  table = Json::object();
  table[Translate::kEnglish] = std::move(english);
  table[Translate::kRussian] = std::move(russian);
}

// An element the scene has not set, or that is gone, is skipped, so one absent label does not stop
// the others from being written.
void setText(const Ref<Text>& element, const std::string& text) {
  if (Text* t = element.get()) t->text = text;
}

// Without a WarriorMain the army counts as not attacking.
bool armyAttacking() { return WarriorMain::WM && WarriorMain::WM->atackCheck; }

// The view writes the building kinds' names on their pictures in the player's language,
// from the start, as every other text.
[[maybe_unused]] const bool kViewTextsSet =
    (ShownText::of = &Translate::get, ShownText::language = &Translate::LG, true);

}  // namespace

// Tables are filled and LG is settled here, while the labels wait for start(). Code that asks for
// a text between the two already gets it in the right language.
void Translate::awake() {
  TL = this;
  loadTL();
  // The first run stores an empty text; a leftover that names no table language
  // (a two-letter code, a damaged value) is treated the same, or every lookup would miss.
  if (!isTableLanguage(PlayerPrefs::getString(kLanguageKey)))
    PlayerPrefs::setString(kLanguageKey, languageForSystem(Device::systemLanguage()));
  // Read back from the store instead of keeping the value just computed, so LG matches what was
  // really saved; the check below covers a write that did not take.
  LG = PlayerPrefs::getString(kLanguageKey);
  // A store that cannot be written still gets a usable language for this run.
  if (!isTableLanguage(LG)) LG = languageForSystem(Device::systemLanguage());
}

// Goes through changeLanguage even when the language is the same, because that call is what first
// writes the labels. The store is read again, so a valid choice saved since awake() wins;
// otherwise LG, which awake() has settled, is used and stored.
void Translate::start() {
  std::string stored = PlayerPrefs::getString(kLanguageKey);
  changeLanguage(isTableLanguage(stored) ? stored : LG);
}

void Translate::onDestroy() {
  // Cleared only if it still points here: if another Translate has woken in the meantime, TL is
  // already that one and must stay.
  if (TL == this) TL = nullptr;
}

// The three tables are kept apart, so a key is searched only among its own kind of text: "0" is a
// tutorial step in TlT and means nothing in Tl.
void Translate::loadTL() {
  fillTable(Tl, kMainTexts);
  fillTable(TlbigText, kBigTexts);
  fillTable(TlT, kTrainingTexts);
}

// The comparison is exact, so "russian" or "ru" gives English, as does an empty or unknown name.
std::string Translate::languageForSystem(std::string_view systemLanguage) {
  if (systemLanguage == "Russian" || systemLanguage == "Ukrainian" || systemLanguage == "Belarusian") return kRussian;
  return kEnglish;
}

// Finds the language's half of the table by LG, then the key in it. With LG at kRussian, "win" in
// the main table gives "Победа!". A miss at either level returns the caller's fallback; the other
// language is not tried.
std::string Translate::lookup(const Json& table, std::string_view key, std::string fallback) {
  auto language = table.find(LG);
  if (language == table.end()) return fallback;
  auto text = language->find(key);
  if (text == language->end()) return fallback;
  // The stored text itself: its line breaks are real ones, as the panels show them.
  return text->is_string() ? text->get<std::string>() : getStr(*text);
}

// An unknown key comes back as its own text, so a missing row shows up on screen as the key and
// not as a blank label.
std::string Translate::get(std::string_view key) { return lookup(Tl, key, std::string(key)); }

// A miss gives an empty string here, unlike get(): a bare step number in the speech bubble would
// tell the player nothing.
std::string Translate::getTraning(std::string_view key) { return lookup(TlT, key, {}); }

std::string Translate::getBigText(std::string_view key) { return lookup(TlbigText, key, {}); }

// An unknown language is refused before anything changes, so LG, the store and the labels keep
// their earlier state.
void Translate::changeLanguage(const std::string& lg) {
  if (!isTableLanguage(lg)) return;
  // LG must be set before the refreshes below, since the lookups read it; set afterwards, the
  // labels would be written in the old language again.
  LG = lg;
  PlayerPrefs::setString(kLanguageKey, lg);
  writeMainPanel();
  TranslateElement::refreshAll();
  // Panels filled from the tables (the build menu, an open building panel) fill again.
  if (BuildingsMain* bm = BuildingsMain::BM) bm->refreshLanguage();
}

// Writes the labels held by UIElements from the current tables and LG, so both must be ready
// before the call. Without a UIElements nothing is written, and the language change still goes on
// to the other texts.
void Translate::writeMainPanel() {
  UIElements* ui = UIElements::UI;
  if (!ui) return;
  setText(ui->buildingText, get("building"));
  setText(ui->sessionText, get("session"));
  setText(ui->matchText, get("match"));
  setText(ui->waveText, get("wavestart"));
  // This label depends on the game's state as well as the language. It is chosen from the army's
  // state at the time of the call, so switching language during an attack keeps the attack
  // wording.
  setText(ui->atackText, get(armyAttacking() ? "atack" : "stay"));
  setText(ui->tasksText, get("tasks"));
  setText(ui->topText, get("top"));
  setText(ui->winText, get("win"));
  setText(ui->loseText, get("lose"));
  setText(ui->buildText, get("build"));
  setText(ui->sureText, get("sure"));
  setText(ui->confirmText, get("confirm"));
  setText(ui->canselText, get("cansel"));
  setText(ui->upgradeBuildingText, get("upgradeBuilding"));
  setText(ui->restartText, get("restart"));
  setText(ui->supportText, get("support"));
  // The next three labels repeat the question and its two answers for a second set of elements; a
  // change of key above usually belongs here too.
  setText(ui->sure1Text, get("sure"));
  setText(ui->confirm1Text, get("confirm"));
  setText(ui->cansel1Text, get("cansel"));
  setText(ui->setWaveText, get("startWave"));
  // This key is in the long texts' table; get() would not find it and would show the key itself.
  setText(ui->feedBackText, getBigText("feedBackText"));
}
