#include "app/Game.h"

#include <chrono>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "app/Replay.h"
#include "content/Content.h"
#include "content/ReplayContent.h"
#include "online/NetPhp.h"
#include "platform/Device.h"
#include "platform/Http.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/Tls.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "save/SaveNotices.h"

void installEngineSystems(World& world) {
  HttpClient::install(world);
  UISystem::install(world);
  Physics::install(world);
  Navigation::install(world);
}

namespace {

// Another copy of the game may still be closing: a busy store is tried this often,
// this far apart, before the session goes on without saving.
constexpr int kOpenAttempts = 6;
constexpr auto kOpenRetryPause = std::chrono::milliseconds(250);
// At the end of the session, held-back writes wait this long for a busy store.
constexpr int kCloseBusyWaitMs = 3000;

std::unique_ptr<Prefs> openWithRetries(const std::filesystem::path& file) {
  auto store = std::make_unique<Prefs>(file);
  for (int attempt = 1; !store->ok() && store->openFailure() == Prefs::OpenFailure::busy && attempt < kOpenAttempts;
       ++attempt) {
    if (attempt == 1)
      std::cerr << "kestrune: the preferences store " << file.string()
                << " is busy (another copy of the game?); waiting for it\n";
    std::this_thread::sleep_for(kOpenRetryPause);
    store = std::make_unique<Prefs>(file);
  }
  return store;
}

// A file that is not a store (or fails its integrity check) is moved aside whole, and
// what can still be read of it is copied into a fresh store in its place.
std::unique_ptr<Prefs> replaceDamagedStore(const std::filesystem::path& file, const std::string& failure) {
  std::error_code error;
  const std::string aside = file.string() + ".unreadable-" + std::to_string(static_cast<long long>(Device::utcNow()));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path part = file.string() + suffix;
    if (std::filesystem::exists(part, error)) std::filesystem::rename(part, aside + suffix, error);
  }
  if (error) return nullptr;
  auto fresh = std::make_unique<Prefs>(file);
  if (!fresh->ok()) return nullptr;
  const int rescued = fresh->copyRowsFrom(aside);
  saved::tell("store-damaged",
              "The saved game's file could not be read (" + failure + "). It is kept as " + aside + "; " +
                  std::to_string(rescued) + " entries were recovered from it.",
              true);
  return fresh;
}

// Opens the preferences store. A busy store, an I/O error, a full disk or a folder that
// cannot be made leave the file as it is: the session plays on a copy in memory of
// what can be read, and says that it is not saved.
std::unique_ptr<Prefs> openStore(const std::filesystem::path& file) {
  std::unique_ptr<Prefs> store = openWithRetries(file);
  if (store->ok()) return store;
  const std::string failure = store->lastError();
  const bool damaged = store->openFailure() == Prefs::OpenFailure::notAStore;
  store.reset();
  if (damaged)
    if (auto fresh = replaceDamagedStore(file, failure)) return fresh;
  auto memory = Prefs::inMemory();
  memory->copyRowsFrom(file);
  saved::tell("store-unavailable",
              "The game cannot be saved: the preferences store " + file.string() + " cannot be used (" + failure +
                  "). This session is not saved; the file is left as it is.",
              true);
  return memory;
}

}  // namespace

Game::Game(GameOptions opts) : opts_(std::move(opts)) {
  if (current_) throw std::logic_error("only one Game at a time");
  if (opts_.dataDir.empty()) opts_.dataDir = Device::defaultDataFolder();
  Device::setDataFolder(opts_.dataDir);
  Device::setSystemLanguage(opts_.language);
  Device::seed(opts_.seed);
  if (opts_.clock) Device::setClock(*opts_.clock);
  else Device::useSystemClock();
  tls::setExtraCaFile(opts_.caFile);  // before the clients are made: they take it then

  current_ = this;
  saved::resetNotices();
  try {
    prefs_ = openStore(opts_.dataDir / "prefs.sqlite");
    // Saves land from the store's writer thread, off the frame.
    if (prefs_->onDisk()) prefs_->writeInBackground();
    PlayerPrefs::use(prefs_.get());
    // The main panel offers the last replay while there is one (a replay's own game
    // takes the value from its recording).
    if (!tape::playback) ReplayButton::available = opts_.recordReplays && replay::last(opts_.dataDir).has_value();
    if (opts_.recordReplays) recorder_ = std::make_unique<replay::Recorder>(*this);
    world_ = std::make_unique<World>();
    installEngineSystems(*world_);
    NetPhp::url = NetPhp::endpointOf(opts_.accountUrl);
    registerContent(*world_);
    world_->beginLoad();
    buildScene(*world_, SceneOptions{opts_.test, opts_.gameServer});
    world_->endLoad();
  } catch (...) {
    tearDown();
    throw;
  }
}

Game::~Game() { tearDown(); }

// The world goes first: its objects may still write preferences as they end.
void Game::tearDown() {
  recorder_.reset();
  world_.reset();
  if (prefs_ && !prefs_->flush()) {
    prefs_->setBusyWait(kCloseBusyWaitMs);
    prefs_->retryPending();
    if (!prefs_->flush())
      std::cerr << "kestrune: the last changes could not be saved (" << prefs_->lastError() << ")\n";
  }
  PlayerPrefs::use(nullptr);
  prefs_.reset();
  if (current_ == this) current_ = nullptr;
}

World& Game::world() { return *world_; }
Prefs& Game::prefs() { return *prefs_; }
bool Game::saving() const { return prefs_ && prefs_->saving(); }

std::vector<std::string> Game::saveNotices() { return saved::windowNotices(); }

int Game::saveNoticesVersion() { return saved::windowNoticesVersion(); }

void Game::step(float dt) {
  if (recorder_) recorder_->beforeFrame(dt);
  Device::advance(dt);
  world_->step(dt);
  if (recorder_) recorder_->afterFrame();
}
