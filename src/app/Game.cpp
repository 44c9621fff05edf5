#include "app/Game.h"

#include <iostream>
#include <stdexcept>

#include "content/Content.h"
#include "online/NetPhp.h"
#include "platform/Device.h"
#include "platform/Http.h"
#include "platform/Navigation.h"
#include "platform/Physics.h"
#include "platform/PlayerPrefs.h"
#include "platform/Prefs.h"
#include "platform/UI.h"
#include "platform/World.h"

void installEngineSystems(World& world) {
  HttpClient::install(world);
  UISystem::install(world);
  Physics::install(world);
  Navigation::install(world);
}

namespace {

// Opens the preferences store. A file that is there but cannot be read as a store is
// moved aside whole (it may still be rescued) and a fresh store takes its place, so the
// game can save again.
std::unique_ptr<Prefs> openStore(const std::filesystem::path& file) {
  auto store = std::make_unique<Prefs>(file);
  std::error_code error;
  if (store->ok() || !std::filesystem::exists(file, error)) return store;
  const std::string failure = store->lastError();
  store.reset();
  const std::string aside =
      file.string() + ".unreadable-" + std::to_string(static_cast<long long>(Device::utcNow()));
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::path part = file.string() + suffix;
    if (std::filesystem::exists(part, error)) std::filesystem::rename(part, aside + suffix, error);
  }
  std::cerr << "kestrune: the preferences store could not be read (" << failure << "); kept it as " << aside
            << " and started a new one\n";
  return std::make_unique<Prefs>(file);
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

  current_ = this;
  try {
    prefs_ = openStore(opts_.dataDir / "prefs.sqlite");
    PlayerPrefs::use(prefs_.get());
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
  world_.reset();
  PlayerPrefs::use(nullptr);
  prefs_.reset();
  if (current_ == this) current_ = nullptr;
}

World& Game::world() { return *world_; }
Prefs& Game::prefs() { return *prefs_; }

void Game::step(float dt) {
  Device::advance(dt);
  world_->step(dt);
}
