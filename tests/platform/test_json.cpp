/*
 * Checks how JSON values are read as text, integers and floats, and how trees are parsed, edited
 * and written back. Tables of inputs run through one function at a time, and bad input must end in
 * a FormatError, or in no value from the tryGet forms. Floats tie the parts together: getStr,
 * writeJson and JsonObjectWriter all print them in the seven-digit form of fltText, and that text
 * must print the same again after it is read. The writer may repeat a member name, and the parser
 * then keeps the first one.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes a string node, so that a table can set the string "12" beside the number 12.
Json str(const char* text) { return Json(std::string(text)); }

// --- getStr ------------------------------------------------------------------

TEST(JsonGetStr, PrintsTheNodeWithoutQuotes) {
  // The quotes go from the names as well as from the values, so the text of an object is no longer
  // JSON that can be parsed.
  const struct {
    Json node;
    std::string expected;
  } cases[] = {
      {str("Goldmine"), "Goldmine"},
      {str("Main"), "Main"},
      {Json(10), "10"},
      {Json(-7), "-7"},
      {Json(true), "true"},
      {Json(nullptr), "null"},
      {Json(2.0), "2"},  // the game's writer, not "2.0"
      {Json(static_cast<double>(0.1f)), "0.1"},
      {str("0,21"), "0,21"},
      {str("a\"b"), "a\\b"},  // printed as "a\"b", then the quotes go
      {str("Золото"), "Золото"},
      {parseJson(R"({"id":"0","count":2})"), "{id:0,count:2}"},
  };
  for (const auto& c : cases) EXPECT_EQ(getStr(c.node), c.expected) << c.node.dump();
}

// --- getInt ------------------------------------------------------------------

TEST(JsonGetInt, ReadsDecimalIntegers) {
  // Spaces around the number, one sign and leading zeros are accepted, up to both ends of the
  // 32-bit range.
  const struct {
    Json node;
    int expected;
  } cases[] = {
      {str("12"), 12},
      {str(" 7 "), 7},
      {str("-3"), -3},
      {str("+5"), 5},
      {str("007"), 7},
      {str("2147483647"), std::numeric_limits<int>::max()},
      {str("-2147483648"), std::numeric_limits<int>::min()},
      {Json(42), 42},
      {Json(-2147483648LL), std::numeric_limits<int>::min()},
      {Json(3u), 3},
      {Json(2.0), 2},  // a float printed as "2"
  };
  for (const auto& c : cases) EXPECT_EQ(getInt(c.node), c.expected) << c.node.dump();
  // A real tab and newline count as blanks here. Through getInt the same tab fails, because the
  // node is printed first and the tab becomes a backslash and a t.
  EXPECT_EQ(intFromText("\t9\n"), 9);
}

TEST(JsonGetInt, RefusesWhatIsNotAnInt32) {
  // The range cases lie one step outside: 2147483648 and -2147483649. 4294967296 is 2 to the 32nd,
  // which would turn into 0 if it were simply cut to 32 bits.
  const Json cases[] = {
      str("1.5"),   str("abc"),         str("99999999999"), str("2147483648"), str("-2147483649"),
      str(""),      str("  "),          str("+-1"),         str("--1"),        str("1 2"),
      str("12abc"), str("0x10"),        str("+"),           Json(true),        Json(nullptr),
      str("\t9"),  // a tab in a string prints as \t
      Json(1.5),    Json(3000000000LL), Json(4294967296u),  Json::object(),    Json::array(),
  };
  for (const auto& node : cases) {
    EXPECT_THROW(getInt(node), FormatError) << node.dump();
    EXPECT_FALSE(tryGetInt(node).has_value()) << node.dump();
  }
}

// --- getFlt ------------------------------------------------------------------

TEST(JsonGetFlt, ReadsDecimalCommaAndPoint) {
  // The comparison below is exact, so a text must read as the very float its literal gives. Comma
  // and point both serve as the decimal mark.
  const struct {
    Json node;
    float expected;
  } cases[] = {
      {str("0,21"), 0.21f},
      {str("0,13"), 0.13f},
      {Json(2), 2.0f},
      {str("1,5"), 1.5f},
      {str("1.5"), 1.5f},
      {str("50"), 50.0f},
      {str("1e3"), 1000.0f},
      {str("1E-05"), 0.00001f},
      {str("1.234568E+07"), 12345680.0f},
      {str(" -2,5 "), -2.5f},
      {str("+.5"), 0.5f},
      {str("5."), 5.0f},
      {str("1e-50"), 0.0f},  // below float range reads as 0
      {Json(static_cast<double>(0.1f)), 0.1f},
      {Json(0.21), 0.21f},
      {Json(std::numeric_limits<std::int64_t>::max()), 9.223372e18f},
  };
  for (const auto& c : cases) EXPECT_EQ(getFlt(c.node), c.expected) << c.node.dump();
}

TEST(JsonGetFlt, RefusesWhatIsNotANumber) {
  // Too large is refused where too small is not: 1e39 lies above the float maximum of about 3.4e38
  // and throws, while 1e-50 reads as 0. Two decimal marks, as in "1,2,3", are refused too, and so
  // are words for infinity and NaN.
  const Json cases[] = {
      str("Goldmine"), str(""),   str(" "),     str("inf"),    str("-inf"),  str("nan"),     str("NaN"),
      str("Infinity"), str("1e"), str("1,2,3"), str("1e39"),   str("0x1p3"), str("1.5 m"),   str("+-1"),
      str("."),        str("0#"), Json(true),   Json(nullptr), Json(1e300),  Json::object(),
  };
  for (const auto& node : cases) {
    EXPECT_THROW(getFlt(node), FormatError) << node.dump();
    EXPECT_FALSE(tryGetFlt(node).has_value()) << node.dump();
  }
}

// --- fltText -----------------------------------------------------------------

TEST(JsonFltText, ShortestGeneralFormOfSevenDigits) {
  // Seven significant digits without trailing zeros: 1234567 still fits, while 12345678 needs
  // eight and is rounded to 1.234568E+07. On the small side 0.0001 stays plain and 0.00001 takes
  // an exponent. Negative zero loses its sign.
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.1f, "0.1"},
      {2.0f, "2"},
      {1000.0f, "1000"},
      {0.21f, "0.21"},
      {1234567.0f, "1234567"},
      {12345678.0f, "1.234568E+07"},
      {0.00001f, "1E-05"},
      {0.0001f, "0.0001"},
      {1 / 3.f, "0.3333333"},
      {-2.5f, "-2.5"},
      {-0.0f, "0"},
      {0.0f, "0"},
      {std::numeric_limits<float>::max(), "3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "Infinity"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) EXPECT_EQ(fltText(c.value), c.expected);
}

TEST(JsonFltText, ReprintsTheSameAfterReadingBack) {
  // A game saved, loaded and saved again must give the same text.
  std::mt19937 random(20240601);
  for (int i = 0; i < 20000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    float value;
    // Copies the bit pattern, so the random values cover every exponent, denormals included, and
    // not just one numeric range.
    std::memcpy(&value, &bits, sizeof value);
    // NaN and the infinities print as words, which getFlt refuses to read.
    if (!std::isfinite(value)) continue;
    const std::string printed = fltText(value);
    // Compares texts and not floats, since seven digits need not restore the same float: 12345678
    // prints as 1.234568E+07, which reads as 12345680 and prints as 1.234568E+07 again.
    ASSERT_EQ(fltText(fltFromText(printed)), printed);
  }
}

// The saved texts print thousands of floats on a frame, through shortcuts that must
// give what the seven-digit rounding gives: around their edges, and at random in the
// ranges they serve (a run over every float from 1e-4 to 2e7 found no difference).
TEST(JsonFltText, ShortcutsPrintWhatTheRoundingPrints) {
  // The reference result: general form with seven digits, then a capital E. It would print
  // negative zero as "-0" where fltText gives "0"; the values below hold no negative zero.
  const auto rounded = [](float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), 'e', 'E');
    return text;
  };
  // Values on and next to the edges: 0.001 and its lower neighbour, 2 to the -10th (0.0009765625),
  // and 2 to the 23rd (8388608), from which on a float has no fraction left.
  std::vector<float> values = {0.001f,        std::nextafter(0.001f, 0.0f),
                               0.0009765625f, 0.00099999994f,
                               9.9999995f,    9999999.0f,
                               9999999.5f,    8388607.5f,
                               8388608.0f,    1e7f,
                               0.35f,         -4.97513f,
                               1.1f,          123456.7f,
                               99999.99f,     0.1234567f,
                               0.12345678f};
  std::mt19937 random(20270104);
  std::uniform_real_distribution<float> exponent(-4, 7.5f);
  // A random exponent spreads the values evenly over the magnitudes, from 0.0001 to about 31.6
  // million, with the sign alternating.
  for (int i = 0; i < 100000; ++i) values.push_back(std::pow(10.0f, exponent(random)) * (i % 2 ? -1 : 1));
  // Multiples of an eighth are exact in binary, so some lie exactly halfway between two
  // seven-digit results, as 1234567.5 does.
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(static_cast<int>(random() % 20000000)) / 8);
  for (const float value : values) ASSERT_EQ(fltText(value), rounded(value)) << std::hexfloat << value;
}

// --- writeJson ---------------------------------------------------------------

TEST(JsonWrite, FollowsTheGameRules) {
  Json tree = Json::object();
  tree["f"] = 0.1f;
  tree["whole"] = 2.0;
  tree["big"] = 12345678.0f;
  tree["i"] = 10;
  tree["neg"] = -3;
  // The largest unsigned 64-bit value. It comes out digit for digit, so integers do not pass
  // through the float form.
  tree["u"] = 18446744073709551615u;
  tree["b"] = false;
  tree["n"] = nullptr;
  tree["s"] = "Gold mine";
  tree["list"] = Json::array({1, 0.5, "x"});
  tree["nested"] = {{"hp", "800"}, {"inner", {{"z", 1.5f}}}};
  EXPECT_EQ(writeJson(tree), R"({"f":0.1,"whole":2,"big":1.234568E+07,"i":10,"neg":-3,"u":18446744073709551615,)"
                             R"("b":false,"n":null,"s":"Gold mine","list":[1,0.5,"x"],)"
                             R"("nested":{"hp":"800","inner":{"z":1.5}}})");
}

TEST(JsonWrite, MatchesNlohmannForTreesWithoutFloats) {
  // Floats are left out because the two writers differ there: 2.0 is "2" here and "2.0" from dump.
  // The 0x7f byte stands in an ordinary literal between two raw ones, since a raw literal takes no
  // escapes.
  const char* texts[] = {
      R"({"b":1,"a":{"d":[true,false,null],"c":"x"},"0":-5})",
      R"(["quote \" backslash \\ slash / tab \t nl \n cr \r ff \f bs \b ctl \u0001 del )"
      "\x7f"
      R"("])",
      R"({"имя":"Золото","emoji":"\ud83d\ude00"})",
      R"({})",
      R"([])",
      R"("")",
  };
  for (const char* text : texts) {
    const Json tree = parseJson(text);
    EXPECT_EQ(writeJson(tree), tree.dump()) << text;
  }
}

TEST(JsonWrite, KeepsTextsReadableWhateverTheValues) {
  Json tree = Json::object();
  tree["nan"] = std::numeric_limits<double>::quiet_NaN();
  tree["huge"] = 1e300;                       // beyond float range
  tree["bytes"] = std::string("ok\xff\xfe");  // not UTF-8
  const std::string text = writeJson(tree);
  // Numbers that no float can hold become null, and each of the two bad bytes becomes the
  // three-byte replacement character EF BF BD.
  EXPECT_EQ(text, "{\"nan\":null,\"huge\":null,\"bytes\":\"ok\xEF\xBF\xBD\xEF\xBF\xBD\"}");
  EXPECT_NO_THROW(parseJson(text));
}

TEST(JsonWrite, RoundTripKeepsOrderAndValues) {
  const std::string text = R"({"z":{"id":2,"lvl":1,"x":"6","hp":"800"},"a":{"id":6,"count":1000.5}})";
  EXPECT_EQ(writeJson(parseJson(text)), text);
}

TEST(JsonSetMember, MovesTheMemberToTheEnd) {
  Json type = parseJson(R"({"id":0,"lvl":1,"hp":150,"damage":10})");
  // A changed member is taken out and added at the end: after lvl and then hp, the order is id,
  // damage, lvl, hp.
  setMember(type, "lvl", 2);
  setMember(type, "hp", 158.0f);
  EXPECT_EQ(writeJson(type), R"({"id":0,"damage":10,"lvl":2,"hp":158})");
  setMember(type, "hp", 166.0f);  // already last: stays last
  setMember(type, "new", "x");
  EXPECT_EQ(writeJson(type), R"({"id":0,"damage":10,"lvl":2,"hp":166,"new":"x"})");
}

TEST(JsonSetMember, NullBecomesAnObjectOtherValuesAreRefused) {
  Json node;
  setMember(node, "a", 1);
  EXPECT_EQ(writeJson(node), R"({"a":1})");
  Json list = Json::array({1});
  // A refused call must leave the list as it was.
  EXPECT_THROW(setMember(list, "a", 1), FormatError);
  EXPECT_EQ(writeJson(list), "[1]");
}

// --- parseJson ---------------------------------------------------------------

TEST(JsonParse, RepeatedNameKeepsItsFirstOccurrence) {
  // The first value wins, so hp stays "800" and the later "1000" is dropped. Names inside a
  // dropped value must not count for the object around it: the inner "d" below does not hide the
  // outer "d":2 that follows.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {R"({"hp":"800","x":"6","hp":"1000"})", R"({"hp":"800","x":"6"})"},
      // The same name in sibling and nested objects is no repeat.
      {R"({"a":{"k":1,"k":2},"b":{"k":3},"k":4})", R"({"a":{"k":1},"b":{"k":3},"k":4})"},
      {R"([{"k":1,"k":2},{"k":3}])", R"([{"k":1},{"k":3}])"},
      // A dropped repeat may hold objects of its own; what follows is read as usual.
      {R"({"a":1,"a":{"b":{"c":1},"d":[{"e":2}]},"d":2,"e":{"d":5,"a":6}})", R"({"a":1,"d":2,"e":{"d":5,"a":6}})"},
      {R"({"a":{"x":1},"a":{"y":2}})", R"({"a":{"x":1}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(writeJson(parseJson(c.text)), c.expected) << c.text;
}

TEST(JsonParse, BadTextThrowsFormatError) {
  const std::string deep(100000, '[');
  const char* cases[] = {"", " ", "{", R"({"a":})", "[1,]", "{} x", "nul", "{'a':1}", "\"\xff\""};
  for (const char* text : cases) EXPECT_THROW(parseJson(text), FormatError) << text;
  EXPECT_THROW(parseJson(deep), FormatError);
  // With its closing brackets this is well-formed JSON, so what is refused is the nesting depth
  // alone.
  EXPECT_THROW(parseJson(deep + std::string(100000, ']')), FormatError);
}

TEST(JsonParse, EmptyTextCanMeanNoMembers) {
  EXPECT_EQ(parseJsonOrEmpty(""), Json::object());
  EXPECT_EQ(parseJsonOrEmpty(R"({"a":1})")["a"], 1);
  // Empty text is the exception, not broken text.
  EXPECT_THROW(parseJsonOrEmpty("{"), FormatError);
}

// --- JsonObjectWriter ----------------------------------------------------------

TEST(JsonObjectWriter, WritesMembersInOrderWithRepeats) {
  EXPECT_EQ(JsonObjectWriter().str(), "{}");

  // A saved building: fixed members, then its numeric data, which repeats "hp".
  JsonObjectWriter building;
  building.add("id", 2).add("lvl", 1).add("hp", fltText(750.0f)).add("productSave", "0#");
  // The writer does not look for repeats: this hp stands in the text beside the first one.
  building.add("hp", fltText(800.0f)).add("storage", fltText(1000.0f));
  JsonObjectWriter buildings;
  // addRaw puts in finished JSON text as it is, where add would turn the string into a quoted
  // value.
  buildings.addRaw("0", building.str()).add("say \"hi\"", Json::object());

  const std::string text = buildings.str();
  EXPECT_EQ(text, R"({"0":{"id":2,"lvl":1,"hp":"750","productSave":"0#","hp":"800","storage":"1000"},)"
                  R"("say \"hi\"":{}})");
  const Json read = parseJson(text);
  EXPECT_EQ(getFlt(read["0"]["hp"]), 750.0f);
  // Six members were written and five are read, as the parser dropped the second hp and kept 750.
  EXPECT_EQ(read["0"].size(), 5u);
}

// The direct members print what add() prints for the same value made into a Json.
TEST(JsonObjectWriter, DirectMembersPrintAsTheirJson) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  JsonObjectWriter direct, viaJson, inner;
  inner.addNumber("hp", 70.5f);
  direct.addNumber("x", -4.97513f).addNumber("bad", nan).addNumber("lvl", 3).addBool("state", false);
  // The three-argument form joins two pieces into one string, "0" and "#" giving "0#".
  direct.addString("type", "Shooting").addString("s", "Язык \"q\"\n").addString("productSave", "0", "#");
  // addFltString writes the float as quoted text, so NaN becomes the string "NaN", while addNumber
  // turns it into null.
  direct.addFltString("hp", 1e9f).addFltString("n", nan).addObject("w", inner).addObject("e", JsonObjectWriter());
  viaJson.add("x", -4.97513f).add("bad", nan).add("lvl", 3).add("state", false);
  viaJson.add("type", "Shooting").add("s", "Язык \"q\"\n").add("productSave", "0#");
  viaJson.add("hp", fltText(1e9f)).add("n", fltText(nan)).addRaw("w", inner.str()).add("e", Json::object());
  EXPECT_EQ(direct.str(), viaJson.str());
  // Checked by itself, because the comparison above would also hold if both writers printed NaN
  // wrongly in the same way.
  EXPECT_EQ(direct.str().find(R"("bad":null)") != std::string::npos, true) << direct.str();
}

}  // namespace
