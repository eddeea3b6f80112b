// A map from small non-negative ids to values that iterates in insertion order, with the
// semantics of JavaScript's Map: setting an existing key keeps its place, a key deleted and
// set again moves to the end. Lookups are O(1) through a dense slot table.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace mosavel {

template <typename Value>
class IdOrderedMap {
 public:
  struct Entry {
    std::int32_t key;
    Value value;
  };

  std::size_t size() const { return liveCount_; }
  bool empty() const { return liveCount_ == 0; }

  bool contains(std::int32_t key) const { return slotOf(key) >= 0; }

  // The value of `key`, or nullptr when absent.
  const Value* find(std::int32_t key) const {
    std::int32_t slot = slotOf(key);
    return slot < 0 ? nullptr : &entries_[static_cast<std::size_t>(slot)].value;
  }
  Value* find(std::int32_t key) {
    std::int32_t slot = slotOf(key);
    return slot < 0 ? nullptr : &entries_[static_cast<std::size_t>(slot)].value;
  }

  void set(std::int32_t key, Value value) {
    assert(key >= 0);
    std::int32_t slot = slotOf(key);
    if (slot >= 0) {
      entries_[static_cast<std::size_t>(slot)].value = std::move(value);
      return;
    }
    if (static_cast<std::size_t>(key) >= slots_.size()) {
      slots_.resize(static_cast<std::size_t>(key) + 1, -1);
    }
    slots_[static_cast<std::size_t>(key)] = static_cast<std::int32_t>(entries_.size());
    entries_.push_back({key, std::move(value)});
    live_.push_back(1);
    ++liveCount_;
  }

  bool erase(std::int32_t key) {
    std::int32_t slot = slotOf(key);
    if (slot < 0) return false;
    slots_[static_cast<std::size_t>(key)] = -1;
    live_[static_cast<std::size_t>(slot)] = 0;
    --liveCount_;
    if (liveCount_ * 2 < entries_.size() && entries_.size() > 64) compact();
    return true;
  }

  void clear() {
    for (const Entry& entry : entries_) {
      if (static_cast<std::size_t>(entry.key) < slots_.size()) {
        slots_[static_cast<std::size_t>(entry.key)] = -1;
      }
    }
    entries_.clear();
    live_.clear();
    liveCount_ = 0;
  }

  // Calls visit(key, value) for every entry in insertion order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (live_[i]) visit(entries_[i].key, entries_[i].value);
    }
  }

  // The live entries in insertion order, copied out.
  std::vector<Entry> entries() const {
    std::vector<Entry> out;
    out.reserve(liveCount_);
    forEach([&](std::int32_t key, const Value& value) { out.push_back({key, value}); });
    return out;
  }

 private:
  std::int32_t slotOf(std::int32_t key) const {
    if (key < 0 || static_cast<std::size_t>(key) >= slots_.size()) return -1;
    return slots_[static_cast<std::size_t>(key)];
  }

  void compact() {
    std::size_t write = 0;
    for (std::size_t read = 0; read < entries_.size(); ++read) {
      if (!live_[read]) continue;
      if (write != read) entries_[write] = std::move(entries_[read]);
      slots_[static_cast<std::size_t>(entries_[write].key)] = static_cast<std::int32_t>(write);
      ++write;
    }
    entries_.resize(write);
    live_.assign(write, 1);
  }

  std::vector<Entry> entries_;
  std::vector<std::uint8_t> live_;
  std::vector<std::int32_t> slots_;
  std::size_t liveCount_ = 0;
};

}  // namespace mosavel
