#pragma once
// A string-keyed map that keeps insertion order. The game's maps are small (a handful
// of products or data keys) and their order shows in saved texts, menus and messages,
// so a vector searched front to back serves better than a tree or a hash table.
#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

template <class V>
class OrderedMap {
 public:
  using value_type = std::pair<std::string, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) set(key, value);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  iterator find(std::string_view key) {
    return std::find_if(entries_.begin(), entries_.end(), [key](const value_type& e) { return e.first == key; });
  }
  const_iterator find(std::string_view key) const {
    return std::find_if(entries_.begin(), entries_.end(), [key](const value_type& e) { return e.first == key; });
  }
  bool contains(std::string_view key) const { return find(key) != end(); }

  // The value under key; a missing key is added at the end with a default value.
  V& operator[](std::string_view key) {
    auto it = find(key);
    if (it != end()) return it->second;
    entries_.emplace_back(std::string(key), V{});
    return entries_.back().second;
  }

  V& at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no entry \"" + std::string(key) + "\"");
    return it->second;
  }
  const V& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no entry \"" + std::string(key) + "\"");
    return it->second;
  }

  // A pointer to the value under key, or nullptr.
  V* get(std::string_view key) {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }
  const V* get(std::string_view key) const {
    auto it = find(key);
    return it == end() ? nullptr : &it->second;
  }

  // Sets the value; an existing key keeps its position.
  V& set(std::string_view key, V value) {
    auto it = find(key);
    if (it != end()) {
      it->second = std::move(value);
      return it->second;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    return entries_.back().second;
  }

  // Removes the entry; the others keep their order. Returns how many were removed.
  size_t erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    entries_.erase(it);
    return 1;
  }

  // The keys in order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

  bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }

 private:
  std::vector<value_type> entries_;
};
