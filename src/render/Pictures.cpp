/*
 * Turns the compiled-in SVG texts into OpenGL textures, made when first asked for. A request goes
 * from the sprite's name to its SVG text, through librsvg and cairo into a pixel buffer, and from
 * there to the GL. The finished texture is cached by name and pixel size, and a failed drawing is
 * cached as 0. Everything that touches textures, the destructor included, needs the GL context
 * current.
 */
#include "render/Pictures.h"

#include <cairo.h>
#include <epoxy/gl.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <iostream>
#include <unordered_map>

std::string_view pictureSvg(std::string_view spriteName) {
  // Built on the first call and kept. The keys and values are views into pictureFiles(), whose
  // texts must stay in place; of two files with one name, the first wins.
  static const std::unordered_map<std::string_view, std::string_view> byName = [] {
    std::unordered_map<std::string_view, std::string_view> m;
    for (const PictureFile& f : pictureFiles()) m.emplace(f.name, f.svg);
    return m;
  }();
  auto it = byName.find(spriteName);
  return it == byName.end() ? std::string_view{} : it->second;
}

bool rasterizeSvg(std::string_view svg, int width, int height, float unit, std::vector<uint8_t>& rgba,
                  std::string& error) {
  // Bounds the size before anything is allocated; at most 4096 x 4096 x 4 bytes are asked for.
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) {
    error = "a picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    return false;
  }
  GError* gerror = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerror);
  if (!handle) {
    error = gerror ? gerror->message : "not SVG";
    if (gerror) g_error_free(gerror);
    return false;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  // A file that stretches itself is laid out in user units of `unit` pixels.
  const float u = unit > 0 ? unit : 1.0f;
  // The scale and the viewport cancel out, so the picture still fills the surface: 200 pixels at
  // unit 2 are laid out as 100 user units, each drawn 2 pixels wide.
  cairo_scale(cr, u, u);
  const RsvgRectangle viewport{0, 0, width / u, height / u};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &gerror) != 0;
  // Cairo must finish any pending drawing before its pixel memory is read directly.
  cairo_surface_flush(surface);
  if (drawn) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo may pad its rows, so the source steps by stride while the output is packed at width *
    // 4.
    const int stride = cairo_image_surface_get_stride(surface);
    rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
      uint8_t* out = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
      for (int x = 0; x < width; ++x) {
        // Cairo keeps premultiplied ARGB in native words; the interface blends straight alpha.
        const uint32_t p = row[x];
        const uint32_t a = p >> 24;
        // Divides the alpha back out, rounding to nearest: 64 stored at alpha 128 gives (16320 +
        // 64) / 128 = 128. A clear pixel becomes 0, which avoids dividing by zero.
        auto straight = [a](uint32_t c) { return static_cast<uint8_t>(a ? std::min(255u, (c * 255 + a / 2) / a) : 0); };
        out[x * 4 + 0] = straight((p >> 16) & 0xff);
        out[x * 4 + 1] = straight((p >> 8) & 0xff);
        out[x * 4 + 2] = straight(p & 0xff);
        out[x * 4 + 3] = static_cast<uint8_t>(a);
      }
    }
  } else {
    error = gerror ? gerror->message : "librsvg could not draw it";
  }
  if (gerror) g_error_free(gerror);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return drawn;
}

PictureTextures::~PictureTextures() { clear(); }

// Entries of 0 stand for failed pictures and own no texture.
void PictureTextures::clear() {
  for (const auto& [key, tex] : textures_)
    if (tex) glDeleteTextures(1, &tex);
  textures_.clear();
}

unsigned PictureTextures::texture(std::string_view spriteName, int width, int height, float unit) {
  const std::string_view svg = pictureSvg(spriteName);
  if (svg.empty() || width <= 0 || height <= 0) return 0;
  auto key = std::make_tuple(std::string(spriteName), width, height);
  if (auto it = textures_.find(key); it != textures_.end()) return it->second;
  // This deletes textures already handed out, so callers should ask again each time rather than
  // keep an id.
  if (textures_.size() >= kMaxTextures) clear();
  std::string error;
  unsigned tex = 0;
  if (rasterizeSvg(svg, width, height, unit, pixels_, error)) {
    glGenTextures(1, &tex);
    // The new texture is left bound to GL_TEXTURE_2D; a cached one is returned without touching
    // the binding.
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
  } else {
    std::cerr << "kestrune: the picture " << spriteName << " cannot be drawn: " << error << "\n";
  }
  textures_.emplace(std::move(key), tex);  // a failed one is not tried every frame
  return tex;
}
