/*
 * Keeps enabled renderers packed in one shared array where each holds its own index, so leaving is
 * a swap with the last entry and leaving twice does nothing.
 */
#include "platform/Render.h"

MeshRenderer::~MeshRenderer() { unlist(); }

void MeshRenderer::onEnable() {
  if (slot_.index >= 0) return;
  slot_.index = static_cast<int>(active_.size());
  active_.push_back(this);
}

void MeshRenderer::onDisable() { unlist(); }
void MeshRenderer::onDestroy() { unlist(); }

void MeshRenderer::unlist() {
  if (slot_.index < 0) return;
  // The last one takes its place.
  const auto at = static_cast<size_t>(slot_.index);
  MeshRenderer* last = active_.back();
  active_[at] = last;
  last->slot_.index = slot_.index;
  active_.pop_back();
  slot_.index = -1;
}
