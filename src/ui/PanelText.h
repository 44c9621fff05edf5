#pragma once
// The number formats and colour marks of the value rows in the building panel, the
// build menu's information panel and the laboratory.
#include <string>

namespace panelText {

// The gain of the next upgrade is shown in lime after an up-pointing triangle.
inline constexpr const char* kGainOpen = " <color=lime>\u25B2";
inline constexpr const char* kGainClose = "</color>";

// The value's own text: the game's float text.
std::string plain(float value);
// Widened to double, rounded to 2 decimal places with halves to even, then printed in
// its shortest text: 0.325f is just below 0.325 and shows 0.32; 1.00 shows 1.
std::string twoDp(float value);
// Rounded down, printed the same way.
std::string floor(float value);

}  // namespace panelText
