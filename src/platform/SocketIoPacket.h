#pragma once
// Engine.IO v4 and Socket.IO v5 packets as text, for the default namespace: what the
// socket.io client reads off and writes onto its WebSocket. Pure functions, so the
// parser can be tried on any text without a network.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Json.h"

namespace sio {

// Engine.IO packet types (the first character of every WebSocket text message).
enum class EngineType : char {
  Open = '0',
  Close = '1',
  Ping = '2',
  Pong = '3',
  Message = '4',
  Upgrade = '5',
  Noop = '6'
};
// Socket.IO packet types (the first character inside an Engine.IO message).
enum class SocketType : char {
  Connect = '0',
  Disconnect = '1',
  Event = '2',
  Ack = '3',
  ConnectError = '4',
  BinaryEvent = '5',
  BinaryAck = '6'
};

// The server's open packet: its ping settings.
struct OpenInfo {
  std::string sid;
  double pingInterval = 25;  // seconds
  double pingTimeout = 20;   // seconds
  double maxPayload = 1e6;
};

// One Socket.IO packet of the default namespace; packets of other namespaces are not ours.
struct SocketPacket {
  SocketType type = SocketType::Event;
  std::optional<long long> ackId;
  Json data;  // the body: an array for events and acks, an object for connect
};

// An inbound event with its one value (null when the event carries none).
struct Event {
  std::string name;
  Json data;
};

// The open packet's settings, or nothing when the text is not an open packet with a sid.
std::optional<OpenInfo> parseOpen(std::string_view message);

// A Socket.IO packet carried in an Engine.IO message's payload (the text after '4'),
// or nothing when it cannot be read or belongs to another namespace.
std::optional<SocketPacket> parseSocketPacket(std::string_view payload);

// An event packet's body as the game sees it: the name (a string) and the first value.
// With connection state recovery on, the server appends the event's offset as one more
// string element: it is taken off into `offset` before the value is read, and further
// extra elements are ignored. Nothing when the body is not an array starting with a name.
std::optional<Event> readEvent(const Json& body, bool recoveryOn, std::string* offset);

// Outbound texts, each one WebSocket message.
std::string encodeEvent(std::string_view name, const Json& value);
std::string encodeConnect(const std::string& pid, const std::string& offset);  // "40" or "40{pid,offset}"
inline const char* pongText() { return "3"; }

}  // namespace sio
