#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "platform/sys/Exceptions.h"

namespace ds::server {

/// Objects kept by name: one bag per server (shared by every session) and one per session.
/// Thread-safe; the objects themselves must guard their own state when shared.
class TObjectBag {
 public:
  /// The object under key, created by factory on first use. Raises EInvalidCast when key
  /// holds an object of another type.
  template <typename T>
  std::shared_ptr<T> GetOrCreate(const std::string& key,
                                 const std::function<std::shared_ptr<T>()>& factory) {
    std::lock_guard lock(FMutex);
    auto it = FItems.find(key);
    if (it != FItems.end()) {
      if (it->second.Type != std::type_index(typeid(T)))
        throw EInvalidCast("Object '" + key + "' is of another type");
      return std::static_pointer_cast<T>(it->second.Object);
    }
    std::shared_ptr<T> made = factory();
    FItems.emplace(key, TItem{std::type_index(typeid(T)), made});
    return made;
  }
  /// The object under key made with T's default constructor on first use.
  template <typename T>
  std::shared_ptr<T> GetOrCreate(const std::string& key) {
    return GetOrCreate<T>(key, [] { return std::make_shared<T>(); });
  }
  /// Drops every object (the session's bag at its end).
  void Clear() {
    std::map<std::string, TItem> items;
    {
      std::lock_guard lock(FMutex);
      items.swap(FItems);
    }
  }

 private:
  struct TItem {
    std::type_index Type;
    std::shared_ptr<void> Object;
  };
  std::mutex FMutex;
  std::map<std::string, TItem> FItems;
};

}  // namespace ds::server
