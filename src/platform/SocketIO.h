#pragma once
// The socket.io client as a scene component: the game finds it on its scene object,
// registers handlers and emits through `client`. The network system delivers the
// events received since the last frame at the frame's first step, in arrival order.
#include <memory>
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/SocketIoClient.h"
#include "platform/World.h"

class SocketIO : public Component {
 public:
  // A copy (instantiate) gets a client of its own with the same address and settings.
  std::unique_ptr<Component> clone() const override;

  std::string url;          // the server; empty: offline, nothing is sent
  bool autoConnect = true;  // go() connects

  SocketIoClient& client();
  // Sets the client going: takes the address and connects when autoConnect is on.
  void go();

  void awake() override;
  void onDestroy() override;

 private:
  std::shared_ptr<SocketIoClient> client_;
};

class SocketIoSystem : public WorldSystem {
 public:
  static SocketIoSystem* install(World& world);
  Phase phase() const override { return Phase::Network; }
  void run(World& world, float dt) override;

  void add(SocketIO* s);
  void remove(SocketIO* s);

 private:
  std::vector<Ref<SocketIO>> clients_;
};
