#pragma once
// The player's stock of products, the capacity warehouses give it, and how full each
// warehouse is, so that losing one costs exactly what it held.
#include <string>
#include <string_view>
#include <vector>

#include "core/OrderedMap.h"
#include "core/Product.h"
#include "platform/Object.h"

class Building;

class Storage {
 public:
  // Per stored product p: dataF[p] its total capacity, dataF[p + "Fill"] the amount held.
  OrderedMap<float> dataF;
  // The stock: product id -> entry whose count is the amount held.
  OrderedMap<Product> products;
  // Warehouses registered since the last reset, in the order credits walk them.
  std::vector<Ref<Building>> buildingStorages;
  float capacity = 0;      // all products together
  float capacityFill = 0;  // all products together
  int storagesCount = 0;
  // Grows with every change of an amount: views that follow the stock look only then.
  unsigned changes = 0;

  // Credits count of product id; with check false the credit is cut to the free capacity.
  void plusProduct(const std::string& id, float count, bool check);
  // Debits count of product id without testing that the stock suffices.
  void minusProduct(const std::string& id, float count);
  void checkOrAddProduct(const std::string& id);
  bool checkCountProduct(const Product& product, float power);
  bool checkStructureCountProducts(const Product& product, float power);
  void minusStructureProducts(const Product& product, float power);
  bool checkCostCountProducts(const OrderedMap<Product>& dictionary);
  void minusCostProducts(const OrderedMap<Product>& dictionary);

  // A new warehouse: its "storageCapacity" of its "productSave" joins the stock.
  void registerStorage(Building& building);
  // A warehouse upgrade: its capacity and the stock's grow by increment.
  void upgradeStorage(Building& building, float increment);
  // A lost warehouse: its capacity and what it held leave the stock.
  void destroyStorage(Building& building);

  void changeProductCountUI(const std::string& id);
  void reset();

  // The stock of id, 0 when it was never touched; adds nothing.
  float count(std::string_view id) const;
  bool isRegistered(const Building& building) const;

  // The text a stock row shows for an amount: the whole number not above it.
  static std::string countText(float count);

 private:
  static std::string fillKey(std::string_view id) { return std::string(id) + "Fill"; }
};
