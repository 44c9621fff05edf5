#pragma once

// JSON trees and the game's own rules for reading and printing them.
//
// Trees keep members in insertion order. Every value the game reads out of its
// catalogue, saved texts and match messages goes through getStr/getInt/getFlt, and
// every text it stores or sends is printed by writeJson, so these few functions are
// the only place where those rules live.

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using Json = nlohmann::ordered_json;

// A text that is not a number (or not JSON) where one was expected.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The node as the game's writer prints it, with every '"' removed: the string
// "Goldmine" gives Goldmine, the number 10 gives 10, the float 2.0 gives 2.
std::string getStr(const Json& node);

// getStr's text as a 32-bit signed decimal integer (surrounding ASCII white space
// and one leading sign allowed). Throws FormatError otherwise.
int getInt(const Json& node);

// getStr's text with ',' read as '.', as a float in the culture-independent format
// (sign, fraction and exponent allowed; no inf/nan words). Throws FormatError otherwise.
float getFlt(const Json& node);

// The same conversions without the exception, for readers that probe whether a
// value is a number.
std::optional<int> tryGetInt(const Json& node);
std::optional<float> tryGetFlt(const Json& node);

// The number rules of getInt/getFlt applied to a plain text (a stored preference,
// a message field).
int intFromText(std::string_view text);
float fltFromText(std::string_view text);
std::optional<int> tryIntFromText(std::string_view text);
std::optional<float> tryFltFromText(std::string_view text);

// A float in its shortest general form of at most 7 significant digits: "0.1", "2",
// "1.234568E+07", "1E-05"; -0 prints "0", and NaN and the infinities print "NaN",
// "Infinity" and "-Infinity".
std::string fltText(float value);
void appendFltText(std::string& out, float value);

// Parses a JSON text. A member name repeated within one object keeps its first
// occurrence. Throws FormatError on bad text, including the empty text.
Json parseJson(std::string_view text);

// As parseJson, but the empty text gives an empty object.
Json parseJsonOrEmpty(std::string_view text);

// The game's writer: compact, members in order, strings escaped, integers as digits,
// floating numbers as fltText of their float value (non-finite ones as null, so the
// text stays readable), booleans and null as JSON spells them.
std::string writeJson(const Json& tree);
void appendJson(std::string& out, const Json& tree);

// Sets a member so that it ends up last: an existing member of that name is removed
// first. A null node becomes an object; any other non-object throws FormatError.
void setMember(Json& object, const std::string& key, Json value);

// Writes {"k":v,...} member by member, in order, allowing a name to appear twice
// (a tree cannot hold that).
class JsonObjectWriter {
 public:
  JsonObjectWriter& add(std::string_view key, const Json& value);
  // printedJson is already JSON text (for example another writer's str()).
  JsonObjectWriter& addRaw(std::string_view key, std::string_view printedJson);
  // The same text as add() of the value as a Json, without making one (the saved game
  // prints thousands of members on a frame).
  JsonObjectWriter& addNumber(std::string_view key, float value);
  JsonObjectWriter& addNumber(std::string_view key, int value);
  JsonObjectWriter& addBool(std::string_view key, bool value);
  // A string: text followed by suffix.
  JsonObjectWriter& addString(std::string_view key, std::string_view text, std::string_view suffix = {});
  // A string holding fltText(value).
  JsonObjectWriter& addFltString(std::string_view key, float value);
  // A member whose value is the object another writer holds.
  JsonObjectWriter& addObject(std::string_view key, const JsonObjectWriter& value);
  void clear() { text_.clear(); }
  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  bool empty() const { return text_.empty(); }
  std::string str() const;  // "{}" when empty

 private:
  void beginMember(std::string_view key);

  std::string text_;  // "{" and the members so far, without the closing brace
  std::string scratch_;
};
