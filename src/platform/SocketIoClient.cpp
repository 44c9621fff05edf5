#include "platform/SocketIoClient.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/SocketIoPacket.h"
#include "platform/Tape.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kLeaveTimeout = std::chrono::seconds(1);
constexpr const char* kHandshakeTarget = "/socket.io/?EIO=4&transport=websocket";

struct Address {
  std::string host;
  std::string port;
};

// "http://host:port[/]" or "ws://host:port[/]"; the port defaults to 80.
std::optional<Address> parseAddress(const std::string& url) {
  std::string rest;
  for (const char* scheme : {"http://", "ws://"})
    if (url.rfind(scheme, 0) == 0) rest = url.substr(std::string(scheme).size());
  if (rest.empty()) return std::nullopt;
  if (rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find('/') != std::string::npos) return std::nullopt;
  Address a;
  const size_t bracket = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    a.host = rest;
    a.port = "80";
  } else {
    a.host = rest.substr(0, colon);
    a.port = rest.substr(colon + 1);
  }
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  if (a.host.empty() || a.port.empty() || a.port.size() > 5) return std::nullopt;
  for (char c : a.port)
    if (c < '0' || c > '9') return std::nullopt;
  if (std::stoi(a.port) == 0 || std::stoi(a.port) > 65535) return std::nullopt;
  return a;
}

}  // namespace

// One WebSocket link: one attempt from connect to drop.
struct Link {
  explicit Link(asio::io_context& io) : resolver(io), ws(io), deadTimer(io) {}
  tcp::resolver resolver;
  websocket::stream<beast::tcp_stream> ws;
  asio::steady_timer deadTimer;
  beast::flat_buffer readBuffer;
  struct Write {
    std::string text;
    bool event;  // an emit of the game's: sent again on the next link if this one never started it
  };
  std::deque<Write> writes;
  bool writing = false;
  bool open = false;  // the WebSocket handshake is done
  bool dead = false;
  bool leaving = false;  // the namespace disconnect is on its way; the link closes after it
  std::chrono::steady_clock::duration silenceLimit = std::chrono::seconds(45);
};

struct SocketIoClient::Impl : std::enable_shared_from_this<SocketIoClient::Impl> {
  explicit Impl(Settings s) : settings(s), work(asio::make_work_guard(io)), reconnectTimer(io), rng(std::random_device{}()) {}

  Settings settings;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::thread thread;

  // Main thread only.
  std::string urlText;
  std::unordered_map<std::string, Handler> handlers;
  std::vector<sio::Event> delivering;

  // Shared between the threads.
  std::mutex inboundMutex;
  std::vector<sio::Event> inbound;
  std::atomic<bool> nsConnected{false};
  std::atomic<int> connects{0};
  std::atomic<bool> recovered{false};
  std::atomic<size_t> queued{0};

  // Network thread only.
  std::optional<Address> address;
  bool wanted = false;
  std::shared_ptr<Link> link;
  asio::steady_timer reconnectTimer;
  bool waitingToRetry = false;
  int attempts = 0;
  std::string pid;
  std::string offset;
  std::deque<std::string> outbox;
  size_t outboxBytes = 0;
  std::mt19937 rng;

  // ------------------------------------------------------------ control (network thread)

  void start() {
    wanted = true;
    if (link && link->leaving) dropLink(false);
    if (link) return;
    if (waitingToRetry) {
      reconnectTimer.cancel();
      waitingToRetry = false;
    }
    openLink();
  }

  // Leaving on purpose tells the server so (the namespace disconnect), after every emit
  // already handed over; a link that is not up is simply closed.
  void stop() {
    wanted = false;
    waitingToRetry = false;
    reconnectTimer.cancel();
    if (!link || link->leaving) return;
    if (!link->open || !nsConnected) return dropLink(false);
    std::shared_ptr<Link> l = link;
    nsConnected = false;
    l->leaving = true;
    send(l, "41", false);
    l->deadTimer.expires_after(kLeaveTimeout);
    auto self = shared_from_this();
    l->deadTimer.async_wait([self, l](error_code ec) {
      if (!ec && !l->dead && self->link == l) self->dropLink(false);
    });
  }

  void openLink() {
    if (!address) return;
    auto l = std::make_shared<Link>(io);
    link = l;
    auto self = shared_from_this();
    l->resolver.async_resolve(address->host, address->port, [self, l](error_code ec, tcp::resolver::results_type results) {
      if (l->dead) return;
      if (ec) return self->failed(l);
      beast::get_lowest_layer(l->ws).expires_after(kConnectTimeout);
      beast::get_lowest_layer(l->ws).async_connect(results, [self, l](error_code ec, const tcp::endpoint&) {
        if (l->dead) return;
        if (ec) return self->failed(l);
        self->handshake(l);
      });
    });
  }

  void handshake(const std::shared_ptr<Link>& l) {
    beast::get_lowest_layer(l->ws).socket().set_option(tcp::no_delay(true));
    l->ws.read_message_max(settings.maxMessageBytes);
    auto self = shared_from_this();
    l->ws.async_handshake(address->host + ":" + address->port, kHandshakeTarget, [self, l](error_code ec) {
      if (l->dead) return;
      if (ec) return self->failed(l);
      beast::get_lowest_layer(l->ws).expires_never();
      websocket::stream_base::timeout t{};
      t.handshake_timeout = kConnectTimeout;
      t.idle_timeout = websocket::stream_base::none();
      t.keep_alive_pings = false;
      l->ws.set_option(t);
      l->ws.text(true);
      l->open = true;
      self->armDeadTimer(l);
      self->read(l);
    });
  }

  void read(const std::shared_ptr<Link>& l) {
    auto self = shared_from_this();
    l->ws.async_read(l->readBuffer, [self, l](error_code ec, size_t) {
      if (l->dead) return;
      if (ec) return self->failed(l);
      std::string text = beast::buffers_to_string(l->readBuffer.data());
      l->readBuffer.consume(l->readBuffer.size());
      self->armDeadTimer(l);
      self->received(l, text);
      if (!l->dead) self->read(l);
    });
  }

  // A link that says nothing for pingInterval + pingTimeout is taken as dead.
  void armDeadTimer(const std::shared_ptr<Link>& l) {
    if (l->leaving) return;
    l->deadTimer.expires_after(l->silenceLimit);
    auto self = shared_from_this();
    l->deadTimer.async_wait([self, l](error_code ec) {
      if (ec || l->dead) return;
      self->failed(l);
    });
  }

  // ------------------------------------------------------------ inbound (network thread)

  void received(const std::shared_ptr<Link>& l, std::string_view text) {
    if (text.empty()) return;
    switch (static_cast<sio::EngineType>(text[0])) {
      case sio::EngineType::Open:
        if (auto info = sio::parseOpen(text)) {
          l->silenceLimit = std::chrono::milliseconds(static_cast<long long>((info->pingInterval + info->pingTimeout) * 1000));
          armDeadTimer(l);
          send(l, sio::encodeConnect(pid, offset), false);
        }
        break;
      case sio::EngineType::Ping:
        send(l, sio::pongText(), false);
        break;
      case sio::EngineType::Close:
        failed(l);
        break;
      case sio::EngineType::Message:
        if (auto packet = sio::parseSocketPacket(text.substr(1))) socketPacket(l, *packet);
        break;
      default:
        break;
    }
  }

  void socketPacket(const std::shared_ptr<Link>& l, sio::SocketPacket& packet) {
    switch (packet.type) {
      case sio::SocketType::Connect: namespaceConnected(l, packet.data); break;
      case sio::SocketType::ConnectError: failed(l); break;
      case sio::SocketType::Disconnect: serverDisconnected(); break;
      case sio::SocketType::Event:
        if (auto event = sio::readEvent(packet.data, !pid.empty(), &offset)) {
          std::lock_guard lock(inboundMutex);
          inbound.push_back(std::move(*event));
        }
        break;
      default: break;
    }
  }

  void namespaceConnected(const std::shared_ptr<Link>& l, const Json& answer) {
    std::string newPid;
    if (answer.is_object())
      if (auto it = answer.find("pid"); it != answer.end() && it->is_string()) newPid = it->get<std::string>();
    recovered = !pid.empty() && newPid == pid;
    if (newPid != pid) offset.clear();  // a new session: the old offsets mean nothing to it
    pid = newPid;
    attempts = 0;
    nsConnected = true;
    ++connects;
    while (!outbox.empty()) {
      send(l, std::move(outbox.front()), true);
      outbox.pop_front();
    }
    outboxBytes = 0;
    queued = 0;
  }

  // The server sent the namespace away: like the official clients, this one stays away
  // until asked to connect again, and the session is over.
  void serverDisconnected() {
    pid.clear();
    offset.clear();
    wanted = false;
    if (link) dropLink(false);
  }

  // ------------------------------------------------------------ outbound (network thread)

  void emitText(std::string text) {
    if (link && link->open && nsConnected && !link->leaving) return send(link, std::move(text), true);
    if (!address) return;
    outboxBytes += text.size();
    outbox.push_back(std::move(text));
    while (outboxBytes > settings.maxQueuedBytes && outbox.size() > 1) {
      outboxBytes -= outbox.front().size();
      outbox.pop_front();
    }
    queued = outbox.size();
  }

  void send(const std::shared_ptr<Link>& l, std::string text, bool event) {
    l->writes.push_back({std::move(text), event});
    writeNext(l);
  }

  void writeNext(const std::shared_ptr<Link>& l) {
    if (l->writing || l->writes.empty() || l->dead) return;
    l->writing = true;
    auto self = shared_from_this();
    l->ws.async_write(asio::buffer(l->writes.front().text), [self, l](error_code ec, size_t) {
      l->writing = false;
      if (l->dead) return;
      if (ec) return self->failed(l);
      l->writes.pop_front();
      if (l->leaving && l->writes.empty() && self->link == l) return self->dropLink(false);
      self->writeNext(l);
    });
  }

  // ------------------------------------------------------------ drops (network thread)

  void failed(const std::shared_ptr<Link>& l) {
    if (l != link || l->dead) return;
    dropLink(wanted && !l->leaving);
  }

  void dropLink(bool retry) {
    std::shared_ptr<Link> l = std::move(link);
    link.reset();
    l->dead = true;
    nsConnected = false;
    // Emits this link never started go out first on the next one, in their order.
    const size_t firstUnstarted = l->writing ? 1 : 0;
    for (size_t i = l->writes.size(); i > firstUnstarted; --i) {
      Link::Write& w = l->writes[i - 1];
      if (!w.event) continue;
      outboxBytes += w.text.size();
      outbox.push_front(std::move(w.text));
    }
    queued = outbox.size();
    l->deadTimer.cancel();
    l->resolver.cancel();
    error_code ignored;
    beast::get_lowest_layer(l->ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(l->ws).socket().close(ignored);
    if (retry) scheduleRetry();
  }

  void scheduleRetry() {
    waitingToRetry = true;
    reconnectTimer.expires_after(std::chrono::milliseconds(static_cast<long long>(retryDelay() * 1000)));
    ++attempts;
    auto self = shared_from_this();
    reconnectTimer.async_wait([self](error_code ec) {
      if (ec || !self->waitingToRetry) return;
      self->waitingToRetry = false;
      if (self->wanted && !self->link) self->openLink();
    });
  }

  // 1 s doubling up to 5 s, each moved at random by up to half its length.
  double retryDelay() {
    double delay = settings.reconnectDelay;
    for (int i = 0; i < attempts && delay < settings.reconnectDelayMax; ++i) delay *= 2;
    if (settings.randomization > 0) {
      std::uniform_real_distribution<double> spread(-settings.randomization, settings.randomization);
      delay += delay * spread(rng);
    }
    return std::min(std::max(delay, 0.0), settings.reconnectDelayMax);
  }

  template <class F>
  void onNetwork(F&& f) {
    asio::post(io, std::forward<F>(f));
  }
};

SocketIoClient::SocketIoClient() : SocketIoClient(Settings{}) {}

SocketIoClient::SocketIoClient(Settings settings) : impl_(std::make_shared<Impl>(settings)) {
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SocketIoClient::~SocketIoClient() {
  // Closing cancels every pending operation, so the network thread runs out of work and ends.
  impl_->onNetwork([impl = impl_] {
    impl->stop();
    impl->work.reset();
  });
  impl_->thread.join();
}

bool SocketIoClient::setUrl(const std::string& url) {
  std::optional<Address> address = parseAddress(url);
  impl_->urlText = address ? url : std::string();
  impl_->onNetwork([impl = impl_, address] { impl->address = address; });
  return address.has_value();
}

bool SocketIoClient::usableUrl(const std::string& url) { return parseAddress(url).has_value(); }

const std::string& SocketIoClient::url() const { return impl_->urlText; }

void SocketIoClient::connect() {
  if (tape::playback) return;  // a replay hears only its recording
  impl_->onNetwork([impl = impl_] { impl->start(); });
}

void SocketIoClient::close() {
  impl_->onNetwork([impl = impl_] { impl->stop(); });
}

void SocketIoClient::on(const std::string& event, Handler handler) { impl_->handlers[event] = std::move(handler); }

void SocketIoClient::emit(const std::string& event, const Json& value) {
  if (impl_->urlText.empty()) return;
  impl_->onNetwork([impl = impl_, text = sio::encodeEvent(event, value)]() mutable { impl->emitText(std::move(text)); });
}

size_t SocketIoClient::poll() {
  std::vector<sio::Event>& events = impl_->delivering;
  events.clear();
  {
    std::lock_guard lock(impl_->inboundMutex);
    events.swap(impl_->inbound);
  }
  for (const sio::Event& event : events) {
    if (tape::listener) tape::listener->socketEvent(event.name, event.data);
    auto it = impl_->handlers.find(event.name);
    if (it == impl_->handlers.end() || !it->second) continue;
    try {
      it->second(event.data);
    } catch (const std::exception&) {
      // A value the handler cannot apply stops that handler; the next events go on.
    }
  }
  const size_t count = events.size();
  events.clear();
  return count;
}

void SocketIoClient::inject(const std::string& event, const Json& data) {
  std::lock_guard lock(impl_->inboundMutex);
  impl_->inbound.push_back(sio::Event{event, data});
}

bool SocketIoClient::connected() const { return impl_->nsConnected; }
int SocketIoClient::connectCount() const { return impl_->connects; }
bool SocketIoClient::lastConnectRecovered() const { return impl_->recovered; }
size_t SocketIoClient::queuedEmits() const { return impl_->queued; }
