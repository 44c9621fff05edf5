/*
 * Gives a SocketIO component a client made on first use and has it polled each frame. awake()
 * installs the world's one SocketIoSystem if needed and registers the component there; run() drops
 * dead references, then polls the rest, which calls the game's handlers; onDestroy() takes the
 * component out again.
 */
#include "platform/SocketIO.h"

#include <algorithm>

std::unique_ptr<Component> SocketIO::clone() const {
  auto copy = std::make_unique<SocketIO>();
  copy->url = url;
  copy->autoConnect = autoConnect;
  return copy;
}

SocketIoClient& SocketIO::client() {
  if (!client_) client_ = std::make_shared<SocketIoClient>();
  return *client_;
}

void SocketIO::go() {
  SocketIoClient& c = client();
  if (c.url() != url) c.setUrl(url);
  // setUrl() leaves url() empty for an address it cannot use, so a bad address does not connect.
  if (autoConnect && !c.url().empty()) c.connect();
}

void SocketIO::awake() { SocketIoSystem::install(world())->add(this); }

void SocketIO::onDestroy() {
  if (SocketIoSystem* sys = world().system<SocketIoSystem>()) sys->remove(this);
  client_.reset();
}

SocketIoSystem* SocketIoSystem::install(World& world) {
  if (auto* existing = world.system<SocketIoSystem>()) return existing;
  return world.addSystem(std::make_unique<SocketIoSystem>());
}

void SocketIoSystem::run(World&, float) {
  std::erase_if(clients_, [](const Ref<SocketIO>& s) { return !s; });
  // By index: a handler may add a client.
  for (size_t i = 0; i < clients_.size(); ++i)
    if (SocketIO* s = clients_[i].get()) s->client().poll();
}

void SocketIoSystem::add(SocketIO* s) {
  if (std::none_of(clients_.begin(), clients_.end(), [s](const Ref<SocketIO>& r) { return r.get() == s; }))
    clients_.emplace_back(s);
}

void SocketIoSystem::remove(SocketIO* s) {
  std::erase_if(clients_, [s](const Ref<SocketIO>& r) { return !r || r.get() == s; });
}
