// The priority queue of merge candidates: a binary min-heap on (key, id) whose entries carry
// the region's version, so that an entry made stale by a later merge is skipped when popped.
#include "zones/merge_heap.hpp"

#include <utility>

namespace mosavel {

void MergeHeap::swap(std::size_t i, std::size_t j) {
  std::swap(keys_[i], keys_[j]);
  std::swap(ids_[i], ids_[j]);
  std::swap(versions_[i], versions_[j]);
}

void MergeHeap::push(double key, std::int32_t id, std::int32_t version) {
  keys_.push_back(key);
  ids_.push_back(id);
  versions_.push_back(version);
  std::size_t i = keys_.size() - 1;
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (!less(i, parent)) break;
    swap(i, parent);
    i = parent;
  }
}

std::optional<MergeHeap::Entry> MergeHeap::pop() {
  if (keys_.empty()) return std::nullopt;
  const Entry first{keys_[0], ids_[0], versions_[0]};
  swap(0, keys_.size() - 1);
  keys_.pop_back();
  ids_.pop_back();
  versions_.pop_back();
  const std::size_t n = keys_.size();
  std::size_t i = 0;
  for (;;) {
    // Among the place and its children, in this order, the earliest one that comes first.
    std::size_t best = i;
    const std::size_t left = 2 * i + 1;
    const std::size_t right = 2 * i + 2;
    if (left < n && less(left, best)) best = left;
    if (right < n && less(right, best)) best = right;
    if (best == i) break;
    swap(i, best);
    i = best;
  }
  return first;
}

}  // namespace mosavel
