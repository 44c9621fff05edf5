#pragma once
// The interface's pictures: vector art of our own (assets/img/*.svg, compiled in), drawn
// by librsvg at the size they take on the window, so they stay sharp at any size. A
// picture is made once per sprite and pixel size and kept as an OpenGL texture.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

struct PictureFile {
  std::string_view name;  // the sprite's name: "img/UI/Icons/hp"
  std::string_view svg;
};
// Every picture file, made by the build from assets/img/.
const std::vector<PictureFile>& pictureFiles();
// The SVG text of a sprite, or empty when it has no picture.
std::string_view pictureSvg(std::string_view spriteName);

// Draws an SVG text into straight-alpha RGBA pixels, top row first, filling the
// whole width x height (its own aspect kept, centred, unless the file stretches itself
// with width="100%" height="100%"); `unit` is pixels per SVG user unit for files that
// stretch. False, with `error` set, when the text is not SVG librsvg can draw.
bool rasterizeSvg(std::string_view svg, int width, int height, float unit, std::vector<uint8_t>& rgba,
                  std::string& error);

class PictureTextures {
 public:
  PictureTextures() = default;
  ~PictureTextures();
  PictureTextures(const PictureTextures&) = delete;
  PictureTextures& operator=(const PictureTextures&) = delete;

  // The texture of the sprite at this pixel size (made on first use; needs the GL
  // context current), or 0 when the sprite has no picture or it cannot be drawn.
  unsigned texture(std::string_view spriteName, int width, int height, float unit);

 private:
  static constexpr size_t kMaxTextures = 600;  // past this, start over (a window resized many times)
  void clear();
  std::map<std::tuple<std::string, int, int>, unsigned, std::less<>> textures_;
  std::vector<uint8_t> pixels_;
};
