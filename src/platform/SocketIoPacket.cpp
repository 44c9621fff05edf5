/*
 * Turns socket.io text messages into values and back, keeping no state between calls. An open
 * message goes to parseOpen; the payload of a '4' message goes to parseSocketPacket, and readEvent
 * then splits the JSON body of an event into its name and value. Input that does not fit comes
 * back as nullopt, and a FormatError from the JSON parser is caught here. The encoders return
 * complete messages with both type digits already in front.
 */
#include "platform/SocketIoPacket.h"

#include <cctype>

namespace sio {

namespace {

// Seconds from a member given in milliseconds, or the fallback when it is not a positive number.
double secondsOf(const Json& open, const char* key, double fallback) {
  auto it = open.find(key);
  if (it == open.end() || !it->is_number()) return fallback;
  const double ms = it->get<double>();
  // Zero, negative and NaN values fail this comparison and take the fallback; 25000 gives 25.0.
  return ms > 0 ? ms / 1000.0 : fallback;
}

}  // namespace

std::optional<OpenInfo> parseOpen(std::string_view message) {
  if (message.empty() || message[0] != static_cast<char>(EngineType::Open)) return std::nullopt;
  Json open;
  try {
    open = parseJson(message.substr(1));
  } catch (const FormatError&) {
    return std::nullopt;
  }
  if (!open.is_object()) return std::nullopt;
  auto sid = open.find("sid");
  if (sid == open.end() || !sid->is_string()) return std::nullopt;
  OpenInfo info;
  info.sid = sid->get<std::string>();
  info.pingInterval = secondsOf(open, "pingInterval", info.pingInterval);
  info.pingTimeout = secondsOf(open, "pingTimeout", info.pingTimeout);
  if (auto max = open.find("maxPayload"); max != open.end() && max->is_number()) info.maxPayload = max->get<double>();
  return info;
}

std::optional<SocketPacket> parseSocketPacket(std::string_view payload) {
  if (payload.empty()) return std::nullopt;
  const char t = payload[0];
  // This range check is what makes the cast below yield a declared SocketType.
  if (t < '0' || t > '6') return std::nullopt;
  SocketPacket packet;
  packet.type = static_cast<SocketType>(t);
  size_t at = 1;
  // Binary packets carry "<count>-" before the namespace; their attachments never come
  // over this client's text frames, so they are not read.
  if (packet.type == SocketType::BinaryEvent || packet.type == SocketType::BinaryAck) return std::nullopt;
  // An explicit default namespace is accepted: "/,{}" leaves the body "{}", and a lone "/" leaves
  // an empty body. "/chat,[...]" is refused.
  if (at < payload.size() && payload[at] == '/') {
    const size_t comma = payload.find(',', at);
    const std::string_view nsp =
        payload.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    if (nsp != "/") return std::nullopt;
    at = comma == std::string_view::npos ? payload.size() : comma + 1;
  }
  size_t digits = 0;
  // Sixteen digits fit in a long long, so stoll cannot overflow. In 12["a",1] the ackId becomes 12
  // and the body starts at the bracket.
  while (at + digits < payload.size() && std::isdigit(static_cast<unsigned char>(payload[at + digits])) && digits < 16)
    ++digits;
  if (digits > 0) {
    packet.ackId = std::stoll(std::string(payload.substr(at, digits)));
    at += digits;
  }
  const std::string_view body = payload.substr(at);
  if (body.empty()) {
    // Events and acks need an array body. The other types may come without one and get an empty
    // object, so member lookups still work.
    if (packet.type == SocketType::Event || packet.type == SocketType::Ack) return std::nullopt;
    packet.data = Json::object();
    return packet;
  }
  try {
    packet.data = parseJson(body);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  return packet;
}

std::optional<Event> readEvent(const Json& body, bool recoveryOn, std::string* offset) {
  if (!body.is_array() || body.empty() || !body[0].is_string()) return std::nullopt;
  size_t end = body.size();
  // With recovery on, ["move",{"x":1},"abc"] gives offset "abc" and the value {"x":1};
  // ["ping","abc"] gives a null value. The end > 1 test keeps a lone name from being taken as the
  // offset.
  if (recoveryOn && end > 1 && body[end - 1].is_string()) {
    if (offset) *offset = body[end - 1].get<std::string>();
    --end;
  }
  Event event;
  event.name = body[0].get<std::string>();
  event.data = end > 1 ? body[1] : Json();
  return event;
}

std::string encodeEvent(std::string_view name, const Json& value) {
  // The '4' is the Engine.IO message type and the '2' the Socket.IO event type. The name goes
  // through the JSON writer so that quotes in it are escaped.
  std::string out = "42[";
  appendJson(out, Json(std::string(name)));
  out += ',';
  appendJson(out, value);
  out += ']';
  return out;
}

std::string encodeConnect(const std::string& pid, const std::string& offset) {
  // Without a pid there is no session to resume, so an offset alone is not sent.
  if (pid.empty()) return "40";
  Json auth = Json::object();
  auth["pid"] = pid;
  if (!offset.empty()) auth["offset"] = offset;
  return "40" + writeJson(auth);
}

}  // namespace sio
