/*
 * Speaks socket.io over one WebSocket from a network thread of its own. Calls from the game post
 * work to an io_context, so the link, the session and the outbox belong to that thread; received
 * events come back through a locked queue that poll() empties, running the handlers on its
 * caller's thread. A Link goes through resolve, connect, TLS if the address asks for it, the
 * WebSocket handshake and the namespace connect. A failure on the way or later ends in dropLink(),
 * which returns unsent emits to the outbox and may schedule a retry. The address must be set
 * before connect(), or no link opens.
 */
#include "platform/SocketIoClient.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/SocketIoPacket.h"
#include "platform/Tls.h"
#include "platform/Tape.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);
constexpr auto kLeaveTimeout = std::chrono::seconds(1);
constexpr const char* kHandshakeTarget = "/socket.io/?EIO=4&transport=websocket";

struct Address {
  std::string host;
  std::string port;
  bool secure = false;  // TLS: wss (https) addresses
};

// "http://host:port[/]" or "ws://host:port[/]", the port defaulting to 80; "https://" and
// "wss://" the same over TLS, defaulting to 443.
std::optional<Address> parseAddress(const std::string& url) {
  struct Scheme {
    std::string_view prefix;
    bool secure;
  };
  static constexpr Scheme schemes[] = {{"http://", false}, {"ws://", false}, {"https://", true}, {"wss://", true}};
  std::string rest;
  bool secure = false;
  // rfind at position 0 is a starts-with test. A URL with no known scheme leaves rest empty and is
  // refused below.
  for (const Scheme& scheme : schemes)
    if (url.rfind(scheme.prefix, 0) == 0) {
      rest = url.substr(scheme.prefix.size());
      secure = scheme.secure;
    }
  if (rest.empty()) return std::nullopt;
  if (rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find('/') != std::string::npos) return std::nullopt;
  Address a;
  // A colon inside brackets belongs to an IPv6 address, not to a port: "[::1]" takes the default
  // port, while "[::1]:8080" splits at the last colon. The brackets come off afterwards, since the
  // resolver wants the bare address.
  const size_t bracket = rest.rfind(']');
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
    a.host = rest;
    a.port = secure ? "443" : "80";
  } else {
    a.host = rest.substr(0, colon);
    a.port = rest.substr(colon + 1);
  }
  if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
  // The length limit and the digit check must come before std::stoi, which throws on text that is
  // no number or does not fit an int. Five digits fit, so "99999" gets as far as the range check
  // and is refused there.
  if (a.host.empty() || a.port.empty() || a.port.size() > 5) return std::nullopt;
  for (char c : a.port)
    if (c < '0' || c > '9') return std::nullopt;
  if (std::stoi(a.port) == 0 || std::stoi(a.port) > 65535) return std::nullopt;
  a.secure = secure;
  return a;
}

// The system's store and the extra CA file of the settings; peers are always verified.
std::shared_ptr<ssl::context> makeTlsContext(const std::string& caFile) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->set_verify_mode(ssl::verify_peer);
  error_code ec;
  // A store or file that fails to load is reported and the context is still returned. Verification
  // stays on, so a server whose CA is missing then fails its handshake instead of being accepted
  // unchecked.
  ctx->set_default_verify_paths(ec);
  if (ec) std::cerr << "kestrune: the system's certificate store cannot be read (" << ec.message() << ")\n";
  if (!caFile.empty()) {
    ctx->load_verify_file(caFile, ec);
    if (ec) std::cerr << "kestrune: the CA file " << caFile << " cannot be read (" << ec.message() << ")\n";
  }
  return ctx;
}

using PlainWs = websocket::stream<beast::tcp_stream>;
using SecureWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

// One WebSocket link: one attempt from connect to drop, over TCP or over TLS.
struct Link {
  // The presence of a TLS context decides which one of secure and plain is filled, once for the
  // link's whole life. ws() and tcp() rely on exactly one of them being there.
  Link(asio::io_context& io, std::shared_ptr<ssl::context> tls)
      : resolver(io), tlsContext(std::move(tls)), deadTimer(io) {
    if (tlsContext) secure.emplace(io, *tlsContext);
    else plain.emplace(io);
  }
  // Runs f on the link's WebSocket stream, whichever kind it is.
  template <class F>
  void ws(F&& f) {
    if (secure) f(*secure);
    else f(*plain);
  }
  beast::tcp_stream& tcp() { return secure ? beast::get_lowest_layer(*secure) : beast::get_lowest_layer(*plain); }

  tcp::resolver resolver;
  std::shared_ptr<ssl::context> tlsContext;  // outlives the stream that uses it
  std::optional<PlainWs> plain;
  std::optional<SecureWs> secure;
  asio::steady_timer deadTimer;
  beast::flat_buffer readBuffer;
  struct Write {
    std::string text;
    bool event;  // an emit of the game's: sent again on the next link if this one never started it
  };
  // The front entry stays in place while it is being written, because async_write reads straight
  // from its text. Adding at the back of a deque does not move it.
  std::deque<Write> writes;
  bool writing = false;
  bool open = false;  // the WebSocket handshake is done
  bool dead = false;
  bool leaving = false;  // the namespace disconnect is on its way; the link closes after it
  std::chrono::steady_clock::duration silenceLimit = std::chrono::seconds(45);
};

// Pending operations hold a shared_ptr to this object, so it outlives their handlers. The work
// guard keeps io.run() from returning while nothing is pending, and io is declared before the
// guard and the timer because they are built on it and must be destroyed first.
struct SocketIoClient::Impl : std::enable_shared_from_this<SocketIoClient::Impl> {
  explicit Impl(Settings s)
      : settings(std::move(s)), work(asio::make_work_guard(io)), reconnectTimer(io), rng(std::random_device{}()) {}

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
  // Written by the network thread and read by the getters without a lock. Each value is whole by
  // itself, but two getters called in a row may see different moments.
  std::atomic<bool> nsConnected{false};
  std::atomic<int> connects{0};
  std::atomic<bool> recovered{false};
  std::atomic<size_t> queued{0};

  // Network thread only.
  std::optional<Address> address;
  std::shared_ptr<ssl::context> tlsContext;  // for a secure address
  std::string tlsFailure;                    // the last refusal told on stderr; cleared by a connection
  bool wanted = false;
  std::shared_ptr<Link> link;
  asio::steady_timer reconnectTimer;
  bool waitingToRetry = false;
  // Retries scheduled since the namespace last connected; retryDelay() grows the wait with it.
  int attempts = 0;
  std::string pid;
  std::string offset;
  std::deque<std::string> outbox;
  size_t outboxBytes = 0;
  std::mt19937 rng;

  // ------------------------------------------------------------ control (network thread)

  void start() {
    wanted = true;
    // Connecting again during a goodbye does not wait for it: the leaving link is dropped, its
    // unsent emits go back to the outbox, and a fresh link opens below.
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
    // From here emitText() queues new emits for a later link. The leaving flag makes writeNext()
    // close the link once the disconnect, last in the queue, has been written.
    nsConnected = false;
    l->leaving = true;
    send(l, "41", false);
    // Reuses the silence timer: setting a new expiry cancels the old wait, and armDeadTimer()
    // leaves a leaving link alone, so incoming traffic cannot extend this limit.
    l->deadTimer.expires_after(kLeaveTimeout);
    auto self = shared_from_this();
    l->deadTimer.async_wait([self, l](error_code ec) {
      if (!ec && !l->dead && self->link == l) self->dropLink(false);
    });
  }

  void openLink() {
    if (!address) return;
    if (address->secure && !tlsContext) tlsContext = makeTlsContext(settings.caFile);
    auto l = std::make_shared<Link>(io, address->secure ? tlsContext : nullptr);
    link = l;
    auto self = shared_from_this();
    l->resolver.async_resolve(address->host, address->port,
                              [self, l](error_code ec, const tcp::resolver::results_type& results) {
                                // Cancelling an operation does not recall a handler that is
                                // already queued, possibly with success. The dead flag is what
                                // stops a dropped link from going on, so the link's handlers test
                                // it before doing anything else.
                                if (l->dead) return;
                                if (ec) return self->failed(l);
                                // This one deadline covers the TCP connect, the TLS handshake and
                                // the WebSocket handshake together; it is lifted once the last of
                                // them succeeds. Resolving the name comes before it and is not
                                // counted.
                                l->tcp().expires_after(kConnectTimeout);
                                l->tcp().async_connect(results, [self, l](error_code ec, const tcp::endpoint&) {
                                  if (l->dead) return;
                                  if (ec) return self->failed(l);
                                  // Turns off Nagle's algorithm, so small messages are not held
                                  // back to be merged with later ones.
                                  l->tcp().socket().set_option(tcp::no_delay(true));
                                  if (l->secure) self->tlsHandshake(l);
                                  else self->handshake(l);
                                });
                              });
  }

  // The certificate must chain to a trusted CA and name the address's host (or IP).
  void tlsHandshake(const std::shared_ptr<Link>& l) {
    SSL* ssl = l->secure->next_layer().native_handle();
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    const std::string& host = address->host;
    // Setting the IP also serves as the test for one: it fails when the host is a name, and the
    // name is then set for the certificate check and SNI. All of this must precede the handshake,
    // which does the verifying.
    if (!X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())) {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
      SSL_set_tlsext_host_name(ssl, host.c_str());  // SNI: never for an IP address
    }
    auto self = shared_from_this();
    l->secure->next_layer().async_handshake(ssl::stream_base::client, [self, l](error_code ec) {
      if (l->dead) return;
      if (ec) {
        self->tellTlsFailure(l, ec);
        return self->failed(l);
      }
      self->handshake(l);
    });
  }

  // Silent to the player, but the operator must see why a secure link is refused; told
  // once until a connection succeeds or the reason changes, not at every retry.
  void tellTlsFailure(const std::shared_ptr<Link>& l, const error_code& ec) {
    std::string why = ec.message();
    const long verify = SSL_get_verify_result(l->secure->next_layer().native_handle());
    if (verify != X509_V_OK) why += std::string(": ") + X509_verify_cert_error_string(verify);
    if (why == tlsFailure) return;
    tlsFailure = why;
    std::cerr << "kestrune: the game server " << address->host << ":" << address->port
              << " was refused, its TLS handshake failed (" << why << ")\n";
  }

  void handshake(const std::shared_ptr<Link>& l) {
    auto self = shared_from_this();
    const std::string host = address->host + ":" + address->port;
    l->ws([&](auto& ws) {
      // A message above this size fails the read, and the link is dropped like any other broken
      // one.
      ws.read_message_max(settings.maxMessageBytes);
      ws.async_handshake(host, kHandshakeTarget, [self, l](error_code ec) {
        if (l->dead) return;
        if (ec) return self->failed(l);
        // The stream's deadline would otherwise cut off the long wait for the next message.
        // Beast's idle timeout and pings are turned off as well, which leaves deadTimer as the
        // judge of a silent link.
        l->tcp().expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kConnectTimeout;
        t.idle_timeout = websocket::stream_base::none();
        t.keep_alive_pings = false;
        l->ws([&](auto& ws) {
          ws.set_option(t);
          ws.text(true);
        });
        l->open = true;
        self->armDeadTimer(l);
        self->read(l);
      });
    });
  }

  void read(const std::shared_ptr<Link>& l) {
    auto self = shared_from_this();
    l->ws([&](auto& ws) {
      ws.async_read(l->readBuffer, [self, l](error_code ec, size_t) {
        if (l->dead) return;
        if (ec) return self->failed(l);
        std::string text = beast::buffers_to_string(l->readBuffer.data());
        // async_read appends to the buffer, so without this the next message would arrive glued to
        // this one. The text was copied out first.
        l->readBuffer.consume(l->readBuffer.size());
        self->armDeadTimer(l);
        self->received(l, text);
        // received() may have dropped the link, on a close packet for example; reading then stops
        // here.
        if (!l->dead) self->read(l);
      });
    });
  }

  // A link that says nothing for pingInterval + pingTimeout is taken as dead.
  void armDeadTimer(const std::shared_ptr<Link>& l) {
    if (l->leaving) return;
    // A new expiry cancels the previous wait, whose handler then sees an error and returns. Each
    // message read thus restarts the full silence limit.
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
          // The intervals are in seconds: 25 and 20 give 45,000 ms. read() armed the timer with
          // the former limit before this packet was parsed, so it is armed again. Only now is the
          // namespace asked for, with the session id and offset of the last session if there was
          // one.
          l->silenceLimit =
              std::chrono::milliseconds(static_cast<long long>((info->pingInterval + info->pingTimeout) * 1000));
          armDeadTimer(l);
          send(l, sio::encodeConnect(pid, offset), false);
        }
        break;
      case sio::EngineType::Ping: send(l, sio::pongText(), false); break;
      case sio::EngineType::Close: failed(l); break;
      case sio::EngineType::Message:
        if (auto packet = sio::parseSocketPacket(text.substr(1))) socketPacket(l, *packet);
        break;
      default: break;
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
    // Must be worked out before pid is overwritten. The session counts as recovered only if the
    // server answers with the id this client already held; a first connection has none and gives
    // false.
    recovered = !pid.empty() && newPid == pid;
    if (newPid != pid) offset.clear();  // a new session: the old offsets mean nothing to it
    pid = newPid;
    // Reset here and not when the socket connects, so a server that accepts links but refuses the
    // namespace still meets growing delays.
    attempts = 0;
    tlsFailure.clear();
    nsConnected = true;
    ++connects;
    // Runs in one go on the network thread, so emits that waited go out before any made after the
    // connection.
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
    // An emit goes straight to the link only while the namespace is up. Otherwise it waits in the
    // outbox, or is discarded if there is no address.
    if (link && link->open && nsConnected && !link->leaving) return send(link, std::move(text), true);
    if (!address) return;
    outboxBytes += text.size();
    outbox.push_back(std::move(text));
    // Drops the oldest emits first but keeps the newest even when it alone exceeds the limit. With
    // a limit of 100 bytes, waiting texts of 60 and 30 and a new one of 50 make 140; dropping the
    // 60 leaves 80.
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
    // Beast allows one write at a time on a stream, so the rest wait in the queue and each
    // completion starts the next.
    if (l->writing || l->writes.empty() || l->dead) return;
    l->writing = true;
    auto self = shared_from_this();
    l->ws([&](auto& ws) {
      ws.async_write(asio::buffer(l->writes.front().text), [self, l](error_code ec, size_t) {
        l->writing = false;
        if (l->dead) return;
        if (ec) return self->failed(l);
        l->writes.pop_front();
        if (l->leaving && l->writes.empty() && self->link == l) return self->dropLink(false);
        self->writeNext(l);
      });
    });
  }

  // ------------------------------------------------------------ drops (network thread)

  void failed(const std::shared_ptr<Link>& l) {
    // A broken link can report failure more than once, from its read, its write and its timer.
    // Only the first report about the current link counts; later ones must not drop its successor.
    if (l != link || l->dead) return;
    dropLink(wanted && !l->leaving);
  }

  // The caller must make sure that there is a link. The local pointer keeps it alive through the
  // cleanup after the member has been emptied.
  void dropLink(bool retry) {
    std::shared_ptr<Link> l = std::move(link);
    link.reset();
    l->dead = true;
    nsConnected = false;
    // Emits this link never started go out first on the next one, in their order.
    const size_t firstUnstarted = l->writing ? 1 : 0;
    // Walks backwards because push_front reverses the order: unsent B and C with D already in the
    // outbox are pushed as C, then B, giving B, C, D. Protocol texts such as pongs mean nothing to
    // another link and are left out.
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
    // Closing the socket makes a pending read or write finish with an error; its handler then
    // finds the link dead and returns.
    l->tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    l->tcp().socket().close(ignored);
    if (retry) scheduleRetry();
  }

  void scheduleRetry() {
    waitingToRetry = true;
    reconnectTimer.expires_after(std::chrono::milliseconds(static_cast<long long>(retryDelay() * 1000)));
    ++attempts;
    auto self = shared_from_this();
    reconnectTimer.async_wait([self](error_code ec) {
      // The flag backs up the error code: start() and stop() clear it, which also stops a handler
      // that was already queued when the timer was cancelled.
      if (ec || !self->waitingToRetry) return;
      self->waitingToRetry = false;
      if (self->wanted && !self->link) self->openLink();
    });
  }

  // 1 s doubling up to 5 s, each moved at random by up to half its length.
  double retryDelay() {
    // With a delay of 1 s, a maximum of 5 s and a spread of 0.5, the fourth retry (attempts is 3)
    // doubles 1 to 8, spreads that over 4 to 12, and the final clamp leaves 4 to 5 s.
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
    // post never runs f inside the call, and work posted from one thread keeps its order, so an
    // emit followed by close() is handled before the goodbye.
    asio::post(io, std::forward<F>(f));
  }
};

SocketIoClient::SocketIoClient() : SocketIoClient(Settings{}) {}

SocketIoClient::SocketIoClient(Settings settings) : impl_(std::make_shared<Impl>(std::move(settings))) {
  // The thread may use a plain pointer because the destructor joins it before impl_ is released.
  // Starting it here rather than in Impl's constructor means that it sees a finished object.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

SocketIoClient::~SocketIoClient() {
  // Closing cancels every pending operation, so the network thread runs out of work and ends.
  impl_->onNetwork([impl = impl_] {
    // stop() comes first so the goodbye can still be sent; releasing the guard then lets io.run()
    // return once the remaining handlers are done. The join can therefore wait for the leave
    // timeout when the server is slow.
    impl->stop();
    impl->work.reset();
  });
  impl_->thread.join();
}

bool SocketIoClient::setUrl(const std::string& url) {
  std::optional<Address> address = parseAddress(url);
  // An unusable URL clears the text, which turns emit() into a no-op. Setting an address neither
  // opens nor drops a link; a later connect() or retry uses it.
  impl_->urlText = address ? url : std::string();
  impl_->onNetwork([impl = impl_, address] {
    impl->address = address;
    impl->tlsContext.reset();  // made again, with the settings' CA file, by the next secure link
  });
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
  // The value is encoded on the calling thread, so the caller may change or destroy it as soon as
  // emit() returns.
  impl_->onNetwork(
      [impl = impl_, text = sio::encodeEvent(event, value)]() mutable { impl->emitText(std::move(text)); });
}

size_t SocketIoClient::poll() {
  std::vector<sio::Event>& events = impl_->delivering;
  events.clear();
  {
    std::lock_guard lock(impl_->inboundMutex);
    // Swapping keeps the lock short and lets handlers run without it, so they may call emit() or
    // inject(); an injected event waits for the next poll(). A handler must not call poll()
    // itself, which would clear the list being walked.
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
  // Counts the events taken from the queue, including those with no handler or whose handler
  // threw.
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
// Counts emits in the outbox; those already handed to a link but not yet written are not included.
size_t SocketIoClient::queuedEmits() const { return impl_->queued; }
