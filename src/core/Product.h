#pragma once
// One product: a catalogue entry, a line of a recipe, price or production list, or a
// stock entry.
#include <optional>
#include <string>

#include "core/OrderedMap.h"
#include "platform/Object.h"

struct Sprite;
class Text;
class Slider;

class Product {
 public:
  Product() = default;
  Product(std::string id, float count);

  std::string id;
  const Sprite* img = nullptr;  // catalogue products only
  float count = 0;
  std::optional<std::string> warriorId;  // warrior tokens only: the warrior type it becomes
  OrderedMap<Product> structure;         // recipe: product id -> amount for one unit
  Ref<Text> countUI;                     // resources only: the stock row's count text
  Ref<Slider> slider;                    // resources only: the stock row's slider
};
