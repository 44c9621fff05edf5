#pragma once
// The preferences store as game code reaches it: static calls on the store the game
// opened. Without a store, reads give the fallback and writes are dropped.
#include <string>

#include "platform/Prefs.h"

class PlayerPrefs {
 public:
  static void use(Prefs* store) { store_ = store; }
  static Prefs* store() { return store_; }

  static int getInt(const std::string& key, int fallback = 0) {
    return store_ ? store_->getInt(key, fallback) : fallback;
  }
  static std::string getString(const std::string& key, const std::string& fallback = "") {
    return store_ ? store_->getString(key, fallback) : fallback;
  }
  static bool hasKey(const std::string& key) { return store_ && store_->hasKey(key); }

  static void setInt(const std::string& key, int value) {
    if (store_) store_->setInt(key, value);
  }
  static void setString(const std::string& key, const std::string& value) {
    if (store_) store_->setString(key, value);
  }
  static void deleteKey(const std::string& key) {
    if (store_) store_->deleteKey(key);
  }
  // Waits until every write made so far is in the file (or held back by it): the
  // store's writer lands them in the background.
  static void save() {
    if (store_) store_->flush();
  }

 private:
  static inline Prefs* store_ = nullptr;
};
