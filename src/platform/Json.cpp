#include "platform/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>
#include <unordered_set>
#include <vector>

namespace {

// Deeper texts are refused when parsing: copying, comparing and printing a tree
// recurse, and no text of the game is more than a few levels deep.
constexpr int kMaxDepth = 256;

// The range from '\t' to '\r' also takes in line feed, vertical tab and form feed. Unlike
// std::isspace, this ignores the locale and accepts negative char values.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The result is a view into the caller's bytes, so it lives only as long as they do. Text made up
// of white space alone comes back empty, which the number readers then refuse.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Strips one leading sign; returns whether it was '-'.
bool takeSign(std::string_view& text) {
  // A '+' must be removed here because std::from_chars does not accept one. Only one sign goes:
  // "+-5" leaves "-5", which the callers refuse since it does not start with a digit.
  if (text.empty() || (text.front() != '+' && text.front() != '-')) return false;
  const bool negative = text.front() == '-';
  text.remove_prefix(1);
  return negative;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t cp = 0;
    // Two-byte leads start at 0xC2 because 0xC0 and 0xC1 could only spell ASCII in an overlong
    // form. Those two, stray continuation bytes and anything above 0xF4 fall through to the
    // refusal.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read. As i
    // < n holds here, the subtraction cannot wrap.
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      // Each continuation byte adds six bits. For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (next & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 80 80 has a valid shape but decodes to 0, an
    // overlong form. Two-byte sequences need no such test, as their lead range already excludes
    // overlong ones.
    if (length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    if (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return false;
    i += length;
  }
  return true;
}

bool printsVerbatim(char c) {
  // Where char is signed, bytes of 0x80 and above are negative and would count as control
  // characters without the cast.
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && c != '"' && c != '\\';
}

// A string whose printed form is itself between quotes: the common case, which
// getStr and the number readers take without printing.
bool isPlainAscii(std::string_view s) {
  // Bytes from 0x80 up are excluded because they must first pass the UTF-8 check in appendQuoted.
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return printsVerbatim(c) && static_cast<unsigned char>(c) < 0x80; });
}

void appendEscapeOf(std::string& out, char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0x0F]};
  out.append(escape, sizeof escape);
}

// Quoted and escaped exactly as nlohmann prints strings (UTF-8 kept as is).
void appendQuoted(std::string& out, std::string_view s) {
  if (isPlainAscii(s)) {  // names and most values: one copy
    const std::size_t at = out.size();
    out.resize(at + s.size() + 2);
    out[at] = '"';
    s.copy(out.data() + at + 1, s.size());
    out.back() = '"';
    return;
  }
  if (!isValidUtf8(s)) {
    // Rare: bytes from outside that are not UTF-8. Printing them unchecked would
    // make a text no reader accepts, so they become U+FFFD as nlohmann replaces them.
    out += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return;
  }
  out += '"';
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (printsVerbatim(s[i])) continue;
    out.append(s, runStart, i - runStart);
    appendEscapeOf(out, s[i]);
    runStart = i + 1;
  }
  out.append(s, runStart, s.size() - runStart);
  out += '"';
}

template <typename Integer>
void appendInteger(std::string& out, Integer value) {
  // The longest 64-bit value takes 20 characters, sign included, so the conversion cannot run out
  // of room and its error code needs no check.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendNumberFloat(std::string& out, double value) {
  // Floating nodes hold doubles but are printed with float precision. A value such as 1e300 has no
  // finite float and becomes null, since JSON has no spelling for infinity or NaN.
  const auto asFloat = static_cast<float>(value);
  if (!std::isfinite(asFloat)) {
    out += "null";
    return;
  }
  appendFltText(out, asFloat);
}

void appendNode(std::string& out, const Json& node) {
  switch (node.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : node.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        appendQuoted(out, key);
        out += ':';
        appendNode(out, value);
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : node.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        appendNode(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::string: appendQuoted(out, node.get_ref<const Json::string_t&>()); return;
    case Json::value_t::boolean: out += node.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: appendInteger(out, node.get<Json::number_integer_t>()); return;
    case Json::value_t::number_unsigned: appendInteger(out, node.get<Json::number_unsigned_t>()); return;
    case Json::value_t::number_float: appendNumberFloat(out, node.get<Json::number_float_t>()); return;
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      // Never in the game's trees; print what nlohmann would.
      out += node.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

std::optional<int> intFromInteger(long long value) {
  // The range is tested while the value is still wide; after the cast an oversized value could no
  // longer be told from a valid one.
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

// A decimal float text (no sign, no white space) -> float, or nothing.
std::optional<float> parseUnsignedFloat(const char* first, const char* last) {
  float value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" is refused. An out-of-range number still moves end
  // past all its digits and goes on to the error checks below.
  if (end != last) return std::nullopt;
  if (error == std::errc{}) return value;
  if (error != std::errc::result_out_of_range) return std::nullopt;
  // Out of float range: too small reads as 0 (as the usual float parse does), too
  // large is refused.
  long double wide = 0;
  // The wider type tells the two range errors apart: 1e-50 fits it, lies below 1 and gives 0,
  // while 1e50 is refused. A text out of range even for long double gives nothing.
  const auto [wideEnd, wideError] = std::from_chars(first, last, wide, std::chars_format::general);
  if (wideEnd == last && wideError == std::errc{} && std::fabs(wide) < 1) return 0.0f;
  return std::nullopt;
}

std::optional<float> parseFloatText(std::string_view text, bool commaIsPoint) {
  text = trimmed(text);
  const bool negative = takeSign(text);
  // The sign test keeps out "inf", "nan" and a second sign.
  if (text.empty() || !(isDigit(text.front()) || text.front() == '.' || text.front() == ',')) {
    return std::nullopt;
  }
  std::optional<float> value;
  // The copy is made only when a comma has to be replaced. "1,5" reads as 1.5, but "1,234.5" turns
  // into "1.234.5" and is refused at the second point, so commas do not work as thousands
  // separators.
  const bool hasComma = commaIsPoint && text.find(',') != std::string_view::npos;
  if (!hasComma) {
    value = parseUnsignedFloat(text.data(), text.data() + text.size());
  } else {
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), ',', '.');
    value = parseUnsignedFloat(copy.data(), copy.data() + copy.size());
  }
  if (value && negative) *value = -*value;
  return value;
}

// Printed form for the number readers: plain strings are read in place, anything
// else through getStr.
template <typename Parse>
auto readPrinted(const Json& node, Parse parse) {
  // In the last line parse sees a view of a temporary string, so its result must not refer to the
  // text. The parsers passed in return numbers.
  if (node.is_string()) {
    const auto& s = node.get_ref<const Json::string_t&>();
    if (isPlainAscii(s)) return parse(std::string_view(s));
  }
  return parse(std::string_view(getStr(node)));
}

// Quotes at most 40 bytes of the text, so a large tree read as a number does not end up whole in
// the message. Being noreturn, it lets the callers end without a return statement.
[[noreturn]] void throwNotANumber(std::string_view kind, std::string_view text) {
  constexpr std::size_t kShownChars = 40;
  std::string message = "not ";
  message += kind;
  message += ": \"";
  message.append(text.substr(0, kShownChars));
  if (text.size() > kShownChars) message += "...";
  message += '"';
  throw FormatError(message);
}

}  // namespace

// --- number texts ---------------------------------------------------------------

std::optional<int> tryIntFromText(std::string_view text) {
  text = trimmed(text);
  const bool negative = takeSign(text);
  // The digit test refuses empty text and a second sign, as in "--5".
  if (text.empty() || !isDigit(text.front())) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Digits beyond 64 bits set the error, and leftover characters stop the scan early, so "12.0" is
  // not an integer here.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // The negative side reaches one further: 2147483648 is accepted only after a minus sign. The
  // sign is applied in long long because that magnitude does not fit an int.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  if (magnitude > limit) return std::nullopt;
  const auto signedValue = static_cast<long long>(magnitude);
  return static_cast<int>(negative ? -signedValue : signedValue);
}

std::optional<float> tryFltFromText(std::string_view text) { return parseFloatText(text, true); }

int intFromText(std::string_view text) {
  if (const auto value = tryIntFromText(text)) return *value;
  throwNotANumber("an integer", text);
}

float fltFromText(std::string_view text) {
  if (const auto value = tryFltFromText(text)) return *value;
  throwNotANumber("a number", text);
}

void appendFltText(std::string& out, float value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
    return;
  }
  if (value == 0) {  // also -0
    out += '0';
    return;
  }
  char buffer[32];
  // Two faster ways to the same text as below. A whole number of at most 7 digits
  // prints as its digits. From 0.001 to 1e7 the 7-digit steps are wider than the
  // float's, so a shortest round-trip text of at most 7 digits is the nearest 7-digit
  // decimal, which is what the rounding below prints (in fixed notation there).
  const float magnitude = std::fabs(value);
  if (magnitude < 1e7f && value == std::trunc(value)) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int32_t>(value));
    out.append(buffer, result.ptr);
    return;
  }
  if (magnitude >= 1e-3f && magnitude < 1e7f) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    int digits = 0;
    bool leading = true;
    for (const char* c = buffer; c != result.ptr; ++c) {
      if (*c < '0' || *c > '9') continue;
      if (leading && *c == '0') continue;
      leading = false;
      ++digits;
    }
    if (digits <= 7) {
      out.append(buffer, result.ptr);
      return;
    }
  }
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
  std::replace(buffer, result.ptr, 'e', 'E');
  out.append(buffer, result.ptr);
}

std::string fltText(float value) {
  std::string text;
  appendFltText(text, value);
  return text;
}

// --- the value conversions -------------------------------------------------------

std::string getStr(const Json& node) {
  // A plain string has nothing to escape, so returning it directly equals printing it and removing
  // the quotes.
  if (node.is_string()) {
    const auto& s = node.get_ref<const Json::string_t&>();
    if (isPlainAscii(s)) return s;
  }
  std::string text;
  appendNode(text, node);
  // Removes every quote but leaves the backslashes of escapes. An object {"a":"b"} gives {a:b},
  // the string a"b gives a\b, and a line feed gives the two characters \n.
  std::erase(text, '"');
  return text;
}

std::optional<int> tryGetInt(const Json& node) {
  switch (node.type()) {
    case Json::value_t::number_integer: return intFromInteger(node.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned: {
      const auto value = node.get<Json::number_unsigned_t>();
      if (value > static_cast<Json::number_unsigned_t>(std::numeric_limits<int>::max())) return std::nullopt;
      return static_cast<int>(value);
    }
    default: return readPrinted(node, [](std::string_view text) { return tryIntFromText(text); });
  }
}

std::optional<float> tryGetFlt(const Json& node) {
  switch (node.type()) {
    // Nearest float either way: the same as reading the printed digits.
    case Json::value_t::number_integer: return static_cast<float>(node.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned: return static_cast<float>(node.get<Json::number_unsigned_t>());
    case Json::value_t::number_float: {
      const auto asFloat = static_cast<float>(node.get<Json::number_float_t>());
      if (!std::isfinite(asFloat)) return std::nullopt;  // printed as null
      // Read back from its printed text so that a value in memory converts exactly
      // as it will after a save and a reload.
      std::string printed;  // short enough to stay in the string's own buffer
      appendFltText(printed, asFloat);
      return parseFloatText(printed, false);
    }
    default: return readPrinted(node, [](std::string_view text) { return tryFltFromText(text); });
  }
}

int getInt(const Json& node) {
  if (const auto value = tryGetInt(node)) return *value;
  throwNotANumber("an integer", getStr(node));
}

float getFlt(const Json& node) {
  if (const auto value = tryGetFlt(node)) return *value;
  throwNotANumber("a number", getStr(node));
}

// --- reading and writing ----------------------------------------------------------

Json parseJson(std::string_view text) {
  // Names seen so far in the object open at each depth; a repeated name's value is
  // dropped so that the first occurrence stays.
  std::vector<std::unordered_set<std::string>> namesAtDepth;
  const Json::parser_callback_t keepFirstName = [&namesAtDepth](int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        if (depth >= kMaxDepth) throw FormatError("JSON text nested too deeply");
        if (event == Json::parse_event_t::object_start) {
          // Its members are reported one level deeper than the object itself.
          const auto memberDepth = static_cast<std::size_t>(depth) + 1;
          if (namesAtDepth.size() <= memberDepth) namesAtDepth.resize(memberDepth + 1);
          namesAtDepth[memberDepth].clear();
        }
        return true;
      }
      case Json::parse_event_t::key: {
        const auto memberDepth = static_cast<std::size_t>(depth);
        if (namesAtDepth.size() <= memberDepth) namesAtDepth.resize(memberDepth + 1);
        return namesAtDepth[memberDepth].insert(parsed.get<std::string>()).second;
      }
      default: return true;
    }
  };
  try {
    return Json::parse(text.data(), text.data() + text.size(), keepFirstName);
  } catch (const Json::exception& error) {
    throw FormatError(error.what());
  }
}

Json parseJsonOrEmpty(std::string_view text) {
  // Only a text of length zero counts as empty; one of white space alone goes to the parser and
  // throws.
  if (text.empty()) return Json::object();
  return parseJson(text);
}

void appendJson(std::string& out, const Json& tree) { appendNode(out, tree); }

std::string writeJson(const Json& tree) {
  std::string text;
  appendNode(text, tree);
  return text;
}

void setMember(Json& object, const std::string& key, Json value) {
  if (object.is_null()) object = Json::object();
  if (!object.is_object()) throw FormatError("setMember on a JSON value that is not an object");
  auto& members = object.get_ref<Json::object_t&>();
  const auto existing = members.find(key);
  if (existing != members.end()) {
    // A member that is already last can be overwritten in place, with the same result as removing
    // and adding it again.
    if (std::next(existing) == members.end()) {
      existing->second = std::move(value);
      return;
    }
    // emplace keeps an existing member instead of replacing it, so the old one must go first.
    // Setting a to 3 in {"a":1,"b":2} gives {"b":2,"a":3}. Erasing shifts the later members, so
    // references to members held by a caller do not survive this call.
    members.erase(existing);
  }
  object.emplace(key, std::move(value));
}

// --- JsonObjectWriter ---------------------------------------------------------------

void JsonObjectWriter::beginMember(std::string_view key) {
  // Empty text_ doubles as the sign that no member has been written, so the brace opens with the
  // first member and later ones start with a comma.
  text_ += text_.empty() ? '{' : ',';
  appendQuoted(text_, key);
  text_ += ':';
}

JsonObjectWriter& JsonObjectWriter::add(std::string_view key, const Json& value) {
  beginMember(key);
  appendNode(text_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addNumber(std::string_view key, float value) {
  beginMember(key);
  appendNumberFloat(text_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addNumber(std::string_view key, int value) {
  beginMember(key);
  appendInteger(text_, value);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addBool(std::string_view key, bool value) {
  beginMember(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addString(std::string_view key, std::string_view text, std::string_view suffix) {
  beginMember(key);
  if (suffix.empty()) {
    appendQuoted(text_, text);
    return *this;
  }
  scratch_.assign(text);
  scratch_ += suffix;
  appendQuoted(text_, scratch_);
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addFltString(std::string_view key, float value) {
  beginMember(key);
  text_ += '"';
  appendFltText(text_, value);
  text_ += '"';
  return *this;
}

JsonObjectWriter& JsonObjectWriter::addObject(std::string_view key, const JsonObjectWriter& value) {
  beginMember(key);
  if (value.text_.empty()) {
    text_ += "{}";
  } else {
    text_ += value.text_;
    text_ += '}';
  }
  return *this;
}

// printedJson goes in unchanged, so it must be exactly one complete JSON value for the result to
// be readable.
JsonObjectWriter& JsonObjectWriter::addRaw(std::string_view key, std::string_view printedJson) {
  beginMember(key);
  text_ += printedJson;
  return *this;
}

// The closing brace goes onto a copy, so members can still be added after a call and str can be
// called again.
std::string JsonObjectWriter::str() const {
  if (text_.empty()) return "{}";
  std::string text;
  text.reserve(text_.size() + 1);
  text += text_;
  text += '}';
  return text;
}
