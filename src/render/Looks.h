#pragma once
// How the game looks without art: colours of the scene's objects by kind and side, and
// the stand-in of each picture (sprite name) as a coloured tile, a label or a symbol.
#include <string>
#include <string_view>

#include "platform/UI.h"

// The body colour of a building kind's model, by the kind's picture name ("Gold mine")
// or model name ("Goldmine"); grey for a name no model has.
Color buildingPictureColor(std::string_view name);
// A bare primitive by the material the game gave it, else by side.
Color warriorColor(std::string_view material, bool enemy);
Color groundColor();

struct PictureLook {
  enum class Kind {
    Tile,    // a filled, rounded tile in `color` with `label` on it
    Symbol,  // only `label`, drawn large in the image's own colour (icons)
    Plain,   // a filled rectangle in `color`
    Arrow,   // an arrow pointing down at what lies below it, bobbing (tutorial pointers)
  } kind = Kind::Plain;
  Color color = Color::white();
  bool rounded = false;  // a bubble or a highlight: rounded corners
  bool pulse = false;    // a highlight: a ring that breathes to draw the eye
  std::string label;
  bool translateLabel = false;  // `label` is a key of the game's texts (building names)
};

// The look of a picture by its sprite name ("img/Products/0", "img/UI/GreenButton", ...).
// Building pictures ("img/Products/Gold mine") come back as tiles labelled with the
// building's text key; their colour is set by the caller, who knows the catalogue. An
// unknown picture is plain white: the image's own colour shows.
PictureLook pictureLook(std::string_view spriteName);

// Every non-ASCII character the looks draw, for the font's glyph ranges.
const char* lookSymbols();

// The product or building part of "img/Products/<part>", or empty.
std::string_view productPicturePart(std::string_view spriteName);
