// The priority queue of merge candidates: a binary min-heap on (key, id) whose entries carry
// the region's version, so that an entry made stale by a later merge is skipped when popped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace mosavel {

class MergeHeap {
 public:
  struct Entry {
    double key;
    std::int32_t id;
    std::int32_t version;
  };

  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  void push(double key, std::int32_t id, std::int32_t version);
  // The first entry by key, then id; nothing when empty.
  std::optional<Entry> pop();

 private:
  bool less(std::size_t i, std::size_t j) const {
    return keys_[i] < keys_[j] || (keys_[i] == keys_[j] && ids_[i] < ids_[j]);
  }
  void swap(std::size_t i, std::size_t j);

  // Three parallel arrays: entry i is (keys_[i], ids_[i], versions_[i]).
  std::vector<double> keys_;
  std::vector<std::int32_t> ids_;
  std::vector<std::int32_t> versions_;
};

}  // namespace mosavel
