#include "online/Net.h"

#include "army/WarriorBuilder.h"
#include "army/WarriorMain.h"
#include "army/Waves.h"
#include "base/BuildingBuilder.h"
#include "base/BuildingsMain.h"
#include "core/Main.h"
#include "online/NetPhp.h"
#include "online/Top.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "save/DataSave.h"
#include "ui/Notice.h"
#include "ui/Training.h"
#include "ui/Translate.h"
#include "ui/UIElements.h"

namespace {

constexpr const char* kNetIdKey = "netId";
constexpr const char* kNameKey = "name";
constexpr double kSendDelay = 0.1;
constexpr size_t kMinFeedBackUnits = 2;
constexpr size_t kMaxPending = 4096;  // emits waiting for "start"

// The record kinds of a batch, in the order a received batch is applied.
constexpr const char* kBuildingSpawn = "buildingSpawn";
constexpr const char* kBuildingDestroy = "buildingDestroy";
constexpr const char* kWarriorSpawn = "warriorSpawn";
constexpr const char* kWarriorDestroy = "warriorDestroy";
constexpr const char* kWarriors = "warriors";

// A member of an object, or nothing.
const Json* memberOf(const Json& obj, const char* name) {
  // The result points into obj, so it is valid only while obj lives unchanged.
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

// Member "data" of a payload, or nothing.
const Json* dataOf(const Json& payload) { return memberOf(payload, "data"); }

// The length of a UTF-8 text in 16-bit units, as the message rule counts it.
size_t utf16Units(std::string_view text) {
  // Counting lead bytes is enough: a two-byte letter gives 1, while a four-byte emoji gives 2 from
  // its lead byte and nothing from its three continuation bytes. A single emoji therefore meets
  // kMinFeedBackUnits, but a single letter does not.
  size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    units += (c >= 0xF0) ? 2 : 1;      // four-byte sequences are surrogate pairs
  }
  return units;
}

// Another player's text as shown: plain, whatever tags it carries.
std::string shownText(const Json& value) { return Text::withoutTags(getStr(value)); }

// Whether a message has something in it besides spaces.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Dims a match button that cannot act now.
void lookAble(GameObject* button, bool able) {
  if (!button) return;
  // The button is drawn by its picture.
  if (Image* picture = button->getComponent<Image>()) picture->color.a = able ? 1.0f : 0.45f;
}

// The refusals of the match buttons, as translation keys.
constexpr const char* kRefusalSearching = "matchSearching";
constexpr const char* kRefusalInMatch = "matchRunning";
constexpr const char* kRefusalTutorial = "matchTutorial";

}  // namespace

Net::Net() {
  if (PlayerPrefs::getString(kNetIdKey).empty()) PlayerPrefs::setString(kNetIdKey, "new");
  netId = PlayerPrefs::getString(kNetIdKey, "new");
}

void Net::awake() {
  if (N) return;
  N = this;
  Match::M = this;
  if (GameObject* holder = world().find("SocketIO")) socket = holder->getComponent<SocketIO>();
  registerHandlers();
  if (SocketIO* s = socket.get()) s->go();
  sendData = Json::object();
}

void Net::onDestroy() {
  if (N == this) N = nullptr;
  if (Match::M == this) Match::M = nullptr;
}

void Net::setMatchState(bool running, int type, bool ended) {
  inMatch = running;
  typeMatch = type;
  endMatch = ended;
}

SocketIoClient* Net::client() const {
  SocketIO* s = socket.get();
  return s ? &s->client() : nullptr;
}

bool Net::connected() const {
  SocketIoClient* c = client();
  return c && c->connected();
}

// Until the server has bound this session's identity, emits wait here in order: the
// server drops what arrives before "start", and the socket client would hand over what
// it queued during a drop before the next "start".
void Net::emit(const std::string& event, const Json& value) {
  SocketIoClient* c = client();
  if (!c || c->url().empty()) return;  // no server: nowhere it could go
  if (!bound || !c->connected() || !pending_.empty()) {
    // A link down for hours must not grow without end: the oldest go first, as in the
    // socket client's own queue.
    if (pending_.size() >= kMaxPending) pending_.erase(pending_.begin());
    pending_.emplace_back(event, value);
    return;
  }
  send(*c, event, value);
}

void Net::send(SocketIoClient& c, const std::string& event, const Json& value) {
  if (event == "setReady" || event == "sessionBattleSearsh") searchSentOn_ = c.connectCount();
  c.emit(event, value);
}

void Net::sendPending() {
  SocketIoClient* c = client();
  if (!c || !bound) return;
  std::vector<std::pair<std::string, Json>> waiting;
  waiting.swap(pending_);
  for (auto& [event, value] : waiting) {
    // Made before the id was known, a report speaks for the id the server bound.
    if (value.is_object() && value.contains("userId")) value["userId"] = netId;
    send(*c, event, value);
  }
}

// The value is moved into the closure, so the caller may change or drop its own copy during the
// delay. The Ref is tested when the timer fires, and a component gone by then sends nothing.
void Net::emitAfter(const std::string& event, Json value) {
  Ref<Net> self(this);
  gameObject()->after(kSendDelay, [self, event, value = std::move(value)] {
    if (self) self->emit(event, value);
  });
}

void Net::registerHandlers() {
  SocketIoClient* c = client();
  if (!c) return;
  using Handler = void (Net::*)(const Json&);
  static constexpr std::pair<const char*, Handler> kHandlers[] = {
      {"getBuildDestoroy", &Net::getBuildDestoroy},
      {"getWarriorDestoroy", &Net::getWarriorDestoroy},
      {"twoPosition", &Net::twoPosition},
      {"startMatch", &Net::startMatch},
      {"opponent", &Net::opponent},
      {"start", &Net::startAnswer},
      {"getBuilding", &Net::getBuilding},
      {"getWarrior", &Net::getWarrior},
      {"gSWP", &Net::getWarriorsPosition},
      {"disconnect", &Net::disconnect},
      {"getAllData", &Net::getAllData},
      {"connection", &Net::connection},
      {"answer", &Net::answer},
      {"topList", &Net::selectTopAnswer},
      {"matchEnded", &Net::matchEnded},
  };
  Ref<Net> self(this);
  for (const auto& [event, handler] : kHandlers)
    c->on(event, [self, method = handler](const Json& data) {
      if (self) (self.get()->*method)(data);
    });
}

// ---------------------------------------------------------------- the batch

void Net::update(float dt) {
  if (searching && !inMatch) {
    searchTime -= dt;
    if (searchTime < 0) searching = false;  // the server has given the request up by now
  }
  showMatchButtons();
  if (!inMatch) return;
  time -= dt;
  if (time >= 0) return;
  time = timeMax;
  flush();
}

void Net::flush() {
  // Null means nothing was gathered since the last flush, whereas the empty object set in awake
  // still counts as a batch and is sent. Without a client the batch is emptied all the same, so
  // its records are dropped, not kept for later.
  if (sendData.is_null()) return;
  emit("sendAllData", sendData);
  sendData = Json();
}

void Net::setAllData(const Json& data, const std::string& type) {
  if (!recordsFlow()) return;
  if (!sendData.is_object()) sendData = Json::object();
  Json& list = sendData[type];
  if (!list.is_array()) list = Json::array();
  list.push_back(data);
}

void Net::sendDestroyData(const Json& data, const std::string& type) {
  if (!recordsFlow()) return;
  Json batch = Json::object();
  batch[type] = Json::array({data});
  emit("sendAllData", batch);
}

// ---------------------------------------------------------------- outbound

void Net::restart() { emitAfter("restart", Json{{"userId", netId}}); }

void Net::socketConnecnt() {
  if (SocketIoClient* c = client(); c && !c->connected()) c->connect();
}

void Net::sendBuilding(const Json& obj) { emitAfter("sendBuilding", obj); }
void Net::sendWarrior(const Json& obj) { emitAfter("sendWarrior", obj); }
void Net::sendWarriorsPosition(const Json& obj) { emitAfter("sWP", obj); }
void Net::buildDestoroy(const Json& obj) { emitAfter("buildDestoroy", obj); }
void Net::warriorDestoroy(const Json& obj) { emitAfter("warriorDestoroy", obj); }

// One identity for a device: the game server hears the id only once the account
// service has settled it for this launch (answered or failed), so the two issuers of
// ids never hand one device two.
// A device whose id is settled already (not "new") has nothing to wait for.
void Net::sendStart() {
  Ref<Net> self(this);
  auto send = [self] {
    if (!self) return;
    if (SocketIoClient* c = self->client()) c->emit("start", Json(netId));
  };
  if (netId != NetPhp::kFreshId) send();
  else NetPhp::whenIdentified(send);
}

// ---------------------------------------------------------------- match requests

const char* Net::matchRefusal() const {
  if (inMatch) return kRefusalInMatch;
  if (searching) return kRefusalSearching;
  // The tutorial's fixed spots would build inside the opponent's base.
  if (Training* tutorial = Training::TR; tutorial && tutorial->shown()) return kRefusalTutorial;
  return nullptr;
}

bool Net::beginSearch(int type) {
  if (const char* why = matchRefusal()) {
    Notice::show(Translate::get(why));
    return false;
  }
  typeMatch = type;
  searching = true;
  opponentName.clear();
  searchSentOn_ = -1;
  searchTime = searchTimeMax;
  showMatchButtons();
  return true;
}

void Net::sessionBattleSearsh() {
  if (!beginSearch(1)) return;
  BuildingsMain* bm = BuildingsMain::BM;
  emit("sessionBattleSearsh", Json(bm ? bm->countBuildingsMax : 0.0f));
}

void Net::setReady() {
  if (!beginSearch(0)) return;
  BuildingsMain* bm = BuildingsMain::BM;
  emitAfter("setReady", Json(bm ? bm->countBuildingsMax : 0.0f));
}

void Net::showMatchButtons() {
  const char* why = matchRefusal();
  if (why == shownRefusal_) return;
  shownRefusal_ = why;
  if (UIElements* ui = UIElements::UI) {
    lookAble(ui->sessionButton.get(), why == nullptr);
    lookAble(ui->matchButton.get(), why == nullptr);
  }
}

void Net::baseLaidOut() {
  if (!recordsFlow() || layingOut_) return;
  BuildingsMain* bm = BuildingsMain::BM;
  if (!bm) return;
  // Mirrored while there was no base, this side stands far: the new base goes there too.
  if (bm->twoPositionCheck == -1) {
    bm->twoPositionCheck = 1;
    bm->twoPosition();
  }
  bm->sendAllBuildings();
  if (typeMatch == 0)
    if (WarriorMain* wm = WarriorMain::WM) wm->sendAllWarriors();
}

// ---------------------------------------------------------------- name, leaderboards, feedback

void Net::setLogin(GameObject* trans) {
  GameObject* parent = trans ? trans->parent() : nullptr;
  GameObject* entry = parent ? parent->find("Input") : nullptr;
  InputField* field = entry ? entry->getComponent<InputField>() : nullptr;
  if (!field || field->text.empty()) return;
  PlayerPrefs::setString(kNameKey, field->text);
  emit("setLogin", Json{{"userId", netId}, {"name", field->text}});
  if (Training* training = Training::TR) training->checkReady();
}

void Net::setTop(float score, std::string type) {
  // The order matters, as a score overrides both other kinds. In a ready match "session" with
  // score 0 is sent as "match", but with score 12 it becomes "match" and then "score".
  if (type == "session" && typeMatch == 0) type = "match";
  if (score != 0) type = "score";
  emitAfter("setTop", Json{{"userId", netId}, {"type", type}, {"score", fltText(score)}});
}

void Net::getTop(const std::string& type) { emitAfter("getTop", Json{{"userId", netId}, {"type", type}}); }

void Net::feedBackSend() {
  UIElements* ui = UIElements::UI;
  GameObject* panel = ui ? ui->feedBack.get() : nullptr;
  GameObject* input = panel ? panel->find("Input/Input") : nullptr;
  InputField* field = input ? input->getComponent<InputField>() : nullptr;
  if (!field || utf16Units(field->text) < kMinFeedBackUnits) return;
  // The server drops a message of spaces only: it stays, and the player is told.
  if (blank(field->text)) {
    Notice::show(Translate::get("feedBackBlank"));
    return;
  }
  const std::string msg = std::move(field->text);
  field->text.clear();
  emit("feedBack", Json{{"userId", netId}, {"name", PlayerPrefs::getString(kNameKey)}, {"msg", msg}});
}

void Net::feedBackGet() { emit("getAnswer", Json(netId)); }

// ---------------------------------------------------------------- handlers

// Match records change something only while a match runs: a late record of a match
// that is over, or one sent outside any match, is dropped.
void Net::getBuildDestoroy(const Json& data) {
  const Json* record = dataOf(data);
  if (record && recordsFlow())
    if (BuildingsMain* bm = BuildingsMain::BM) bm->buildDestoroy(*record);
}

void Net::getWarriorDestoroy(const Json& data) {
  const Json* record = dataOf(data);
  if (record && recordsFlow())
    if (WarriorMain* wm = WarriorMain::WM) wm->warriorDestoroy(*record);
}

void Net::getBuilding(const Json& data) {
  const Json* record = dataOf(data);
  if (record && recordsFlow())
    if (BuildingBuilder* bb = BuildingBuilder::BB) bb->netBuilding(*record);
}

void Net::getWarrior(const Json& data) {
  const Json* record = dataOf(data);
  if (record && recordsFlow())
    if (WarriorBuilder* wb = WarriorBuilder::WB) wb->netBuilding(*record);
}

void Net::getWarriorsPosition(const Json& data) {
  const Json* record = dataOf(data);
  if (record && recordsFlow())
    if (WarriorMain* wm = WarriorMain::WM) wm->getWarriorsPosition(*record);
}

void Net::getAllData(const Json& data) {
  const Json* batch = dataOf(data);
  if (!batch || !recordsFlow() || !batch->is_object()) return;
  BuildingBuilder* bb = BuildingBuilder::BB;
  BuildingsMain* bm = BuildingsMain::BM;
  WarriorBuilder* wb = WarriorBuilder::WB;
  WarriorMain* wm = WarriorMain::WM;
  auto apply = [batch](const char* kind, auto&& applyOne) {
    auto it = batch->find(kind);
    if (it == batch->end()) return true;
    if (!it->is_array()) return false;  // a kind that is not a list stops the batch here
    for (const Json& record : *it) applyOne(record);
    return true;
  };
  // Fixed order whatever the members' order: buildings exist before anything names them.
  if (!apply(kBuildingSpawn, [bb](const Json& r) {
        if (bb) bb->netBuilding(r);
      }))
    return;
  if (!apply(kBuildingDestroy, [bm](const Json& r) {
        if (bm) bm->buildDestoroy(r);
      }))
    return;
  if (!apply(kWarriorSpawn, [wb](const Json& r) {
        if (wb) wb->netBuilding(r);
      }))
    return;
  if (!apply(kWarriorDestroy, [wm](const Json& r) {
        if (wm) wm->warriorDestoroy(r);
      }))
    return;
  apply(kWarriors, [wm](const Json& r) {
    if (wm) wm->getWarriorsPosition(r);
  });
}

void Net::connection(const Json&) {
  // A recovered session keeps its identity at the server; a new one must say "start"
  // before anything else counts.
  SocketIoClient* c = client();
  if (bound && c && c->lastConnectRecovered()) {
    sendPending();
  } else {
    bound = false;
    // The server forgot a request sent on a session that is gone; one still waiting here
    // leaves after "start".
    if (!inMatch && searchSentOn_ >= 0 && searchSentOn_ != (c ? c->connectCount() : -1)) searching = false;
  }
  Ref<Net> self(this);
  gameObject()->after(
      kSendDelay,
      [self] {
        if (self) self->sendStart();
      },
      "start");
}

void Net::startAnswer(const Json& data) {
  if (data.is_object() && !data.contains("check"))
    if (auto id = data.find("id"); id != data.end())
      if (const std::string text = getStr(*id); !text.empty()) {
        netId = text;
        PlayerPrefs::setString(kNetIdKey, netId);
      }
  bound = true;
  sendPending();
}

void Net::buildStartingBase() {
  layingOut_ = true;
  if (DataSave* save = DataSave::DS) save->resetAllData();
  if (Main* main = Main::M) main->startGame();
  layingOut_ = false;
}

// A match never stands on a running wave: its enemies would share names with the
// opponent's warriors. The wave ends uncounted.
void Net::twoPosition(const Json&) {
  if (Waves* waves = Waves::W) waves->endWave();
  searching = false;
  inMatch = true;
  if (typeMatch == 1) buildStartingBase();
  if (BuildingsMain* bm = BuildingsMain::BM) bm->twoPosition();
}

void Net::startMatch(const Json&) {
  if (Waves* waves = Waves::W) waves->endWave();
  searching = false;
  inMatch = true;
  endMatch = false;
  // Records left from an earlier match must not reach this opponent.
  sendData = Json();
  BuildingsMain* bm = BuildingsMain::BM;
  if (typeMatch == 1 && bm && bm->twoPositionCheck == 1) buildStartingBase();
  if (bm) bm->sendAllBuildings();
  if (typeMatch == 0)
    if (WarriorMain* wm = WarriorMain::WM) wm->sendAllWarriors();
  if (UIElements* ui = UIElements::UI) ui->changeMatchButtonActiv(false);
}

void Net::opponent(const Json& data) {
  const Json* name = memberOf(data, "name");
  opponentName = name && name->is_string() ? name->get<std::string>() : std::string();
}

void Net::matchEnded(const Json&) {
  if (!recordsFlow()) return;
  if (Main* main = Main::M) main->leaveMatch();
  Notice::show(Translate::get("matchEndedAway"));
}

void Net::disconnect(const Json&) {
  if (!inMatch) return;
  // Cleared before the calls below, so code they reach already sees matchRunning() as false.
  // endMatch(true) is called only if the endMatch flag is not set, and the flag is then reset for
  // the next match.
  inMatch = false;
  if (UIElements* ui = UIElements::UI) ui->changeMatchButtonActiv(true);
  if (!endMatch)
    if (Main* main = Main::M) main->endMatch(true);
  endMatch = false;
}

void Net::answer(const Json& data) {
  UIElements* ui = UIElements::UI;
  GameObject* panel = ui ? ui->feedBack.get() : nullptr;
  GameObject* view = panel ? panel->find("View/View/Text") : nullptr;
  Text* text = view ? view->getComponent<Text>() : nullptr;
  if (!text) return;
  // Cleared before the data is checked, so a malformed answer leaves the panel empty. With a
  // complete first entry and a last one holding only "f", the last question is shown and the loop
  // ends before reaching the first.
  text->text.clear();
  if (!data.is_object()) return;
  auto list = data.find("answer");
  if (list == data.end() || !list->is_array()) return;
  // Newest first; an entry that cannot be read ends the list there.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    const Json* question = memberOf(*it, "f");
    if (!question) return;
    text->text += "\n ?) " + shownText(*question);
    const Json* reply = memberOf(*it, "a");
    if (!reply) return;
    text->text += "\n !) " + shownText(*reply) + "\n";
  }
}

void Net::selectTopAnswer(const Json& data) {
  Top* top = Top::TOP;
  if (!top) return;
  // The whole answer is stored because viewTop expects a container of at least two elements, whose
  // first is the rows; it then replaces topList with those rows.
  top->topList = data;
  top->viewTop();
}
