#pragma once
// A socket.io client over WebSocket: Engine.IO v4 (WebSocket transport only) and
// Socket.IO v5 on the default namespace.
//
// The link lives on a network thread of its own: it answers the server's pings there
// (so a slow frame never costs the link), takes a link that stays silent for
// pingInterval + pingTimeout as dead, and reconnects after 1 s doubling to 5 s with a
// jitter of 0.5. With the server's connection state recovery on, the client keeps the
// session's pid and the offset of the last event it received and offers both when it
// reconnects, so the server can replay what was missed during a drop.
//
// Events emitted while the link is down wait in order and leave once it is back.
// Received events wait until poll(), which the game calls on its main thread: handlers
// run there, in arrival order. The client knows no event name of its own: an event
// named "disconnect" is delivered like any other; the loss of the link is only seen
// through connected().
//
// A message that cannot be read is skipped; a handler that throws on a value it cannot
// apply stops there, and the following events are still delivered.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/Json.h"
#include "platform/Tls.h"

class SocketIoClient {
 public:
  struct Settings {
    double reconnectDelay = 1;                // seconds before the first retry
    double reconnectDelayMax = 5;             // the doubling stops here
    double randomization = 0.5;               // each delay is moved by up to this fraction either way
    size_t maxMessageBytes = 8u << 20;        // a larger inbound message drops the link
    size_t maxQueuedBytes = 16u << 20;        // emits waiting for the link; the oldest go first beyond it
    std::string caFile = tls::extraCaFile();  // trusted for wss besides the system's store
  };
  using Handler = std::function<void(const Json& data)>;

  SocketIoClient();
  explicit SocketIoClient(Settings settings);
  ~SocketIoClient();
  SocketIoClient(const SocketIoClient&) = delete;
  SocketIoClient& operator=(const SocketIoClient&) = delete;

  // The server's address: "http://host:port" or "ws://host:port", or over TLS
  // "https://host[:port]" or "wss://host[:port]" (the certificate and the host name
  // verified; a refused certificate is a failed connection, told on stderr). A path
  // before "/socket.io/" is not supported. False (and no address) for anything else.
  bool setUrl(const std::string& url);
  static bool usableUrl(const std::string& url);
  const std::string& url() const;

  // Starts connecting (and reconnecting after drops). Nothing while connected or
  // connecting; while waiting to retry, it tries at once.
  void connect();
  // Closes the link and stops reconnecting until the next connect().
  void close();

  // One handler per event name; a later registration replaces the earlier one.
  void on(const std::string& event, Handler handler);
  // Serialises the value now and sends it, or queues it while the link is down. Without
  // an address nothing is queued: there is nowhere it could go.
  void emit(const std::string& event, const Json& value);

  // Delivers the events received since the last call; main thread. Returns their number.
  size_t poll();
  // Queues an event as if it had been received (a replay's recorded events).
  void inject(const std::string& event, const Json& data);

  // The namespace is connected: emits leave at once.
  bool connected() const;
  // Times the namespace was connected since construction (a recovered link counts too).
  int connectCount() const;
  // The last connect answer told that the session was recovered (same pid as before).
  bool lastConnectRecovered() const;
  // Emits waiting for the link.
  size_t queuedEmits() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};
