#pragma once
// Rich text as the UI model holds it: colour tags <color=NAME> or <color=#RRGGBB[AA]>
// ... </color>, nested. The renderer cuts a text into runs of one colour and lays the
// runs out in lines that fit a width. Nothing here knows of fonts or windows.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/UI.h"

// A colour by the names the tags use (lime, red, yellow, ...) or as #RRGGBB / #RRGGBBAA.
// False for anything else; `out` is then left alone.
bool parseTagColor(std::string_view name, Color& out);

struct TextRun {
  std::string_view text;  // a slice of the original text: keep the text alive while in use
  Color color;
};

// Cuts `text` into runs; text outside any tag takes `base`. A tag that cannot be read is
// shown as it stands; a </color> without an opening tag is dropped, and tags left open at
// the end simply end with the text. Clears `out` first; reuses its storage.
void splitRichText(std::string_view text, Color base, std::vector<TextRun>& out);

// A piece of a laid-out line: one colour, drawn at x from the line's start.
struct TextPiece {
  std::string_view text;
  Color color;
  float x = 0;
  float width = 0;
};

struct TextLine {
  size_t firstPiece = 0;  // into TextLayout::pieces
  size_t pieceCount = 0;
  float width = 0;
};

struct TextLayout {
  std::vector<TextPiece> pieces;
  std::vector<TextLine> lines;
  void clear() {
    pieces.clear();
    lines.clear();
  }
};

// Width of a slice of text in the font the caller draws with.
using MeasureText = std::function<float(std::string_view)>;

// Breaks the runs into lines at "\n" and, when `maxWidth` > 0, at spaces so that lines
// fit `maxWidth`; a word longer than the width stands alone on its line. Spaces at a
// wrap point are dropped. Clears `out` first.
void layoutRichText(const std::vector<TextRun>& runs, float maxWidth, const MeasureText& measure, TextLayout& out);
