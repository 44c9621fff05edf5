/*
 * Keeps the same stock at three levels that must move together: totals over all products,
 * per-product figures in dataF and products, and the storageFill of each warehouse. A warehouse
 * has to be registered first, since that creates the dataF keys without which credits and debits
 * are ignored. Credits and debits then change the totals and spread the amount over the warehouses
 * storing that product. Each of them ends by refreshing the product's text and slider and raising
 * the change counter.
 */
#include "economy/Storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Assembling.h"
#include "core/Building.h"
#include "platform/UI.h"

namespace {

const std::string* productSaveOf(const Building& b) { return b.dataS.get("productSave"); }

bool stores(const Building& b, const std::string& id) {
  const std::string* p = productSaveOf(b);
  return p && *p == id;
}

Product* catalogueProduct(std::string_view id) { return Assembling::products.get(id); }

}  // namespace

void Storage::plusProduct(const std::string& id, float count, bool check) {
  if (!std::isfinite(count)) return;  // one bad value would poison the stock for good
  const std::string fill = fillKey(id);
  if (!dataF.contains(fill)) return;  // no warehouse for it since the last reset
  checkOrAddProduct(id);
  if (!check) {
    float room = dataF[id] - dataF[fill];
    // With capacity 100 and 95 held, a credit of 10 is cut to 5. With 99.95 held the room is under
    // 0.1, so nothing is credited.
    if (count > room) {
      count = room;
      if (count < 0.1f) return;
    }
  }
  dataF[fill] += count;

  float remaining = count;
  for (const Ref<Building>& ref : buildingStorages) {
    Building* b = ref.get();
    if (!b || !stores(*b, id)) continue;
    float room = std::max(0.0f, b->dataFOr("storageCapacity") - b->dataFOr("storageFill"));
    float put = remaining > room ? room : remaining;
    b->dataF["storageFill"] += put;
    remaining -= put;
    // Exact comparison works here: when the rest fits, put equals remaining and the difference is
    // exactly 0. What no warehouse has room for still counts in the totals.
    if (remaining == 0) break;
  }

  products[id].count += count;
  capacityFill += count;
  changeProductCountUI(id);
}

void Storage::minusProduct(const std::string& id, float count) {
  if (!std::isfinite(count)) return;
  const std::string fill = fillKey(id);
  if (!dataF.contains(fill)) return;
  checkOrAddProduct(id);
  products[id].count -= count;
  capacityFill -= count;
  dataF[fill] -= count;

  // Successive debits start from alternate ends of the list, and the list stays so.
  std::reverse(buildingStorages.begin(), buildingStorages.end());
  // With A holding 20 and B holding 50 in the order A, B, a debit of 60 empties B and takes 10
  // from A. The next debit starts at A.
  float remaining = count;
  for (const Ref<Building>& ref : buildingStorages) {
    Building* b = ref.get();
    if (!b || !stores(*b, id)) continue;
    float& held = b->dataF["storageFill"];
    float take = std::min(remaining, held);
    held -= take;
    remaining -= take;
    if (remaining == 0) break;
  }
  changeProductCountUI(id);
}

void Storage::checkOrAddProduct(const std::string& id) {
  if (!products.contains(id)) products.set(id, Product(id, 0));
}

bool Storage::checkCountProduct(const Product& product, float power) {
  checkOrAddProduct(product.id);
  return products[product.id].count >= product.count * power;
}

bool Storage::checkStructureCountProducts(const Product& product, float power) {
  checkOrAddProduct(product.id);
  // A product without ingredients needs only free room, measured over all products together rather
  // than its own capacity.
  if (product.structure.empty() && capacity - capacityFill < power) return false;
  for (const auto& [lineId, line] : product.structure)
    if (!checkCountProduct(line, power)) return false;
  return true;
}

// Callers test with checkStructureCountProducts first, using the same power, because the debit
// itself never refuses. A line of 2 at power 3 takes 6.
void Storage::minusStructureProducts(const Product& product, float power) {
  for (const auto& [lineId, line] : product.structure) minusProduct(line.id, line.count * power);
}

bool Storage::checkCostCountProducts(const OrderedMap<Product>& dictionary) {
  for (const auto& [lineId, line] : dictionary)
    if (!checkCountProduct(line, 1)) return false;
  return true;
}

void Storage::minusCostProducts(const OrderedMap<Product>& dictionary) {
  for (const auto& [lineId, line] : dictionary) minusProduct(line.id, line.count);
}

void Storage::registerStorage(Building& building) {
  const std::string* saved = productSaveOf(building);
  if (!saved || isRegistered(building)) return;  // not a warehouse, or counted already
  // Copied by value, so the key no longer depends on the building's own data.
  const std::string p = *saved;
  const float cap = building.dataFOr("storageCapacity");
  buildingStorages.emplace_back(&building);
  capacity += cap;
  storagesCount += 1;
  const std::string fill = fillKey(p);
  if (!dataF.contains(p)) dataF.set(p, 0);
  if (!dataF.contains(fill)) dataF.set(fill, 0);
  dataF[p] += cap;
  if (Product* product = catalogueProduct(p); product && product->slider) product->slider->maxValue = dataF[p];
}

void Storage::upgradeStorage(Building& building, float increment) {
  if (!isRegistered(building)) return;
  // Dereferenced without a test because registerStorage admits only buildings that have a
  // productSave.
  const std::string p = *productSaveOf(building);
  capacity += increment;
  dataF[p] += increment;
  building.dataF["storageCapacity"] += increment;
  if (Product* product = catalogueProduct(p); product && product->slider) product->slider->maxValue += increment;
}

void Storage::destroyStorage(Building& building) {
  // Only a counted warehouse has anything to take out; a second call would take it twice.
  if (!isRegistered(building)) return;
  const std::string p = *productSaveOf(building);
  // Both figures are read from the building, so losing one that holds 20 of 50 lowers the stock by
  // 20 and the capacity by 50.
  const float fill = building.dataFOr("storageFill");
  const float cap = building.dataFOr("storageCapacity");
  checkOrAddProduct(p);
  products[p].count -= fill;
  capacityFill -= fill;
  capacity -= cap;
  dataF[fillKey(p)] -= fill;
  dataF[p] -= cap;
  std::erase_if(buildingStorages, [&building](const Ref<Building>& r) { return r.get() == &building; });
  changeProductCountUI(p);
}

void Storage::changeProductCountUI(const std::string& id) {
  // Counted before the catalogue lookup, so views also notice changes to a product the catalogue
  // lacks.
  ++changes;
  Product* product = catalogueProduct(id);
  if (!product) return;
  const float stock = count(id);
  if (Text* text = product->countUI.get()) text->text = countText(stock);
  if (Slider* slider = product->slider.get()) slider->setValue(stock);
}

// Buildings keep their own figures, but each must register again before its product can be
// credited.
void Storage::reset() {
  products.clear();
  dataF.clear();
  capacity = 0;
  capacityFill = 0;
  buildingStorages.clear();
  storagesCount = 0;
  // Raised, not zeroed, so a view comparing with its last seen value notices the reset.
  ++changes;
  for (const char* id : {"0", "1", "2"})
    if (Product* product = catalogueProduct(id); product && product->countUI) product->countUI->text = "0";
}

float Storage::count(std::string_view id) const {
  const Product* p = products.get(id);
  return p ? p->count : 0;
}

bool Storage::isRegistered(const Building& building) const {
  return std::any_of(buildingStorages.begin(), buildingStorages.end(),
                     [&building](const Ref<Building>& r) { return r.get() == &building; });
}

std::string Storage::countText(float count) {
  // Rounds down, so 12.9 shows as 12 and -0.3 as -1.
  double whole = std::floor(static_cast<double>(count));
  if (std::isnan(whole) || whole == 0) return "0";  // never "-0"
  // The largest float has 39 digits, so sign and terminator fit too.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", whole);
  return buf;
}
