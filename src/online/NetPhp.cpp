#include "online/NetPhp.h"

#include <algorithm>
#include <cctype>

#include "core/Main.h"
#include "online/Net.h"
#include "platform/Json.h"
#include "platform/PlayerPrefs.h"
#include "platform/UI.h"
#include "ui/Notice.h"
#include "ui/Training.h"
#include "ui/Translate.h"

namespace {

bool printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

// A member filled into a text field: a string as it stands, a number as its text;
// nothing for any other value.
std::optional<std::string> plainMember(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number()) return getStr(*it);
  return std::nullopt;
}

}  // namespace

std::string NetPhp::endpointOf(std::string_view service) {
  while (!service.empty() && service.back() == '/') service.remove_suffix(1);
  if (service.empty()) return {};
  return std::string(service) + kPath;
}

void NetPhp::awake() {
  if (NP) return;
  NP = this;
  Account::A = this;
  netId = PlayerPrefs::getString(kIdKey);
  // The match client stores "new" on a fresh install; without it the device is new too.
  if (netId.empty()) netId = kFreshId;
  identify();
}

void NetPhp::onDestroy() {
  if (NP != this) return;
  NP = nullptr;
  if (Account::A == this) Account::A = nullptr;
  waitingForId_.clear();
}

void NetPhp::post(const FormFields& fields, std::function<void(const std::string&)> onAnswer, const Object* owner) {
  HttpClient* http = HttpClient::current();
  if (!http) return;
  http->postForm(
      url, fields,
      [onAnswer = std::move(onAnswer)](const HttpAnswer& answer) {
        if (answer.ok && onAnswer) onAnswer(answer.body);
      },
      owner);
}

void NetPhp::identify() {
  HttpClient* http = HttpClient::current();
  if (!http) return;
  identifying_ = true;
  http->postForm(
      url, {{"start", netId}},
      [this](const HttpAnswer& answer) {
        identified(answer.ok ? std::optional<std::string>(answer.body) : std::nullopt);
      },
      this);
}

void NetPhp::identified(const std::optional<std::string>& answer) {
  if (answer)
    if (std::optional<MainLogInData> data = readIdentity(*answer)) adopt(*data);
  identifying_ = false;
  if (settled()) {
    if (restartWaiting_) reportRestart();
    sendWaitingLogin();
  }
  std::vector<std::function<void()>> waiting;
  waiting.swap(waitingForId_);
  for (auto& fn : waiting) fn();
}

void NetPhp::adopt(const MainLogInData& data) {
  mainLogInData = data;
  netId = data.userId;
  login = data.login;
  Net::netId = netId;  // the match connection speaks for the same player
  const std::string stored = PlayerPrefs::getString(kIdKey);
  // Another user starts a new game. A device's first id is not another user: its game,
  // perhaps played offline so far, is that player's own and stays.
  if (netId != stored && !stored.empty() && stored != kFreshId) {
    if (Net* net = Net::N) net->typeMatch = 0;
    if (Main* main = Main::M) main->restart();
  }
  PlayerPrefs::setString(kIdKey, netId);
  PlayerPrefs::setString(kLoginKey, login);
}

void NetPhp::whenIdentified(std::function<void()> fn) {
  if (!fn) return;
  if (identifying()) NP->waitingForId_.push_back(std::move(fn));
  else fn();
}

std::optional<MainLogInData> NetPhp::readIdentity(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (char c : text)
    if (c != '[' && c != ']') cleaned += c;
  Json tree;
  try {
    tree = parseJson(cleaned);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!tree.is_object()) return std::nullopt;
  std::optional<std::string> userId = plainMember(tree, "userId");
  if (!userId || userId->empty() || userId->size() > kMaxIdLength || !printable(*userId)) return std::nullopt;
  MainLogInData data{*userId, {}};
  if (tree.contains("login") && !tree["login"].is_null()) {
    std::optional<std::string> name = plainMember(tree, "login");
    if (!name || name->size() > kMaxLoginLength) return std::nullopt;
    data.login = *name;
  }
  return data;
}

namespace {

// The answer completes the name step only: a late one must not pass the next.
void passNameStep() {
  Training* tutorial = Training::TR;
  if (tutorial && tutorial->trainingId == Training::kNameStep) tutorial->checkReady();
}

// A refusal's reason as the service words it, made safe to show.
std::string refusalReason(std::string_view body) {
  constexpr size_t kMaxShown = 80;
  std::string reason = Text::withoutTags(body.substr(0, kMaxShown));
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
  std::erase_if(reason, [](char c) { return c == '\n' || c == '\r'; });
  return reason;
}

// The service heard the request and turned it down (a 4xx answer); anything else is a
// service that could not be reached.
bool refused(const HttpAnswer& answer) { return answer.status >= 400 && answer.status < 500; }

}  // namespace

void NetPhp::setLogin(GameObject* trans) {
  GameObject* entry = trans ? trans->parent() : nullptr;
  GameObject* fieldObj = entry ? entry->find("Input") : nullptr;
  const InputField* field = fieldObj ? fieldObj->getComponent<InputField>() : nullptr;
  if (!field || field->text.empty()) return;
  // One name on its way at a time: a second answer would pass the step after the name.
  if (sendingLogin_) return;
  sendingLogin_ = true;
  Ref<NetPhp> self(this);
  whenIdentified([self, name = field->text] {
    if (self) self->sendLogin(name);
  });
}

void NetPhp::sendLogin(const std::string& name) {
  HttpClient* http = HttpClient::current();
  // Without a service, or without an id it gave, the name waits for it.
  if (!http || url.empty() || !settled()) {
    sendingLogin_ = false;
    PlayerPrefs::setString(kLoginWaitingKey, name);
    passNameStep();
    return;
  }
  http->postForm(
      url, {{"setLogin", netId}, {"login", name}},
      [this, name](const HttpAnswer& answer) {
        sendingLogin_ = false;
        if (refused(answer)) {
          Notice::show(Translate::get("nameRefused") + ": " + refusalReason(answer.body));
          return;
        }
        if (answer.ok) PlayerPrefs::deleteKey(kLoginWaitingKey);
        else PlayerPrefs::setString(kLoginWaitingKey, name);
        passNameStep();
      },
      this);
}

void NetPhp::sendWaitingLogin() {
  const std::string name = PlayerPrefs::getString(kLoginWaitingKey);
  HttpClient* http = HttpClient::current();
  if (name.empty() || !http) return;
  http->postForm(
      url, {{"setLogin", netId}, {"login", name}},
      [name](const HttpAnswer& answer) {
        // Taken or refused, it is settled; a later answer may bring another name.
        if ((answer.ok || refused(answer)) && PlayerPrefs::getString(kLoginWaitingKey) == name)
          PlayerPrefs::deleteKey(kLoginWaitingKey);
      },
      this);
}

void NetPhp::reportRestart() {
  if (!settled()) {
    restartWaiting_ = true;
    return;
  }
  restartWaiting_ = false;
  post({{"restart", netId}});
}
