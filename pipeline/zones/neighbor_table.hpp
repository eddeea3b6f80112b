// The neighbours of one region with the number of unit pixel edges shared with each, kept
// flat so that a merge costs constant time per edge it moves, even into a region with
// thousands of neighbours.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace mosavel {

// Most regions have a handful of neighbours: those live unsorted inside the table itself,
// one cache line a region. Past that, an open-addressed hash table (linear probing,
// backward-shift removal, at most half full, so no tombstones) takes over. The iteration
// order depends on the table's history; callers must not let it decide a result.
class alignas(64) NeighborTable {
 public:
  NeighborTable() = default;
  NeighborTable(const NeighborTable& other) { *this = other; }
  NeighborTable& operator=(const NeighborTable& other) {
    if (this == &other) return *this;
    for (std::uint32_t i = 0; i < inlineCapacity; ++i) inline_[i] = other.inline_[i];
    size_ = other.size_;
    shift_ = other.shift_;
    slots_.reset();
    if (other.slots_) {
      slots_ = std::make_unique<Slot[]>(other.capacity());
      for (std::size_t i = 0; i < other.capacity(); ++i) slots_[i] = other.slots_[i];
    }
    return *this;
  }
  NeighborTable(NeighborTable&& other) noexcept { *this = std::move(other); }
  NeighborTable& operator=(NeighborTable&& other) noexcept {
    if (this == &other) return *this;
    for (std::uint32_t i = 0; i < inlineCapacity; ++i) inline_[i] = other.inline_[i];
    slots_ = std::move(other.slots_);
    size_ = other.size_;
    shift_ = other.shift_;
    other.clear();
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The count shared with `id`, 0 when absent.
  std::int32_t countOf(std::int32_t id) const {
    if (!slots_) {
      for (std::uint32_t i = 0; i < size_; ++i) {
        if (inline_[i].id == id) return inline_[i].count;
      }
      return 0;
    }
    for (std::size_t i = home(id);; i = (i + 1) & mask()) {
      if (slots_[i].id == id) return slots_[i].count;
      if (slots_[i].id < 0) return 0;
    }
  }

  // Adds n to the count shared with `id`, creating the entry.
  void add(std::int32_t id, std::int32_t n) {
    assert(id >= 0);
    if (!slots_) {
      for (std::uint32_t i = 0; i < size_; ++i) {
        if (inline_[i].id == id) {
          inline_[i].count += n;
          return;
        }
      }
      if (size_ < inlineCapacity) {
        inline_[size_++] = {id, n};
        return;
      }
      rehash(4 * inlineCapacity);
    } else if ((std::size_t(size_) + 1) * 2 > capacity()) {
      rehash(capacity() * 2);
    }
    insertHashed(id, n);
  }

  // Removes the entry of `id` and returns its count (0 when absent).
  std::int32_t remove(std::int32_t id) {
    if (!slots_) {
      for (std::uint32_t i = 0; i < size_; ++i) {
        if (inline_[i].id == id) {
          const std::int32_t count = inline_[i].count;
          inline_[i] = inline_[--size_];
          return count;
        }
      }
      return 0;
    }
    std::size_t hole = home(id);
    while (slots_[hole].id != id) {
      if (slots_[hole].id < 0) return 0;
      hole = (hole + 1) & mask();
    }
    const std::int32_t count = slots_[hole].count;
    // Pull back every later entry of the cluster that may sit in the hole, so that no probe
    // sequence is cut short.
    for (std::size_t j = (hole + 1) & mask(); slots_[j].id >= 0; j = (j + 1) & mask()) {
      const std::size_t wanted = home(slots_[j].id);
      if (((j - wanted) & mask()) >= ((j - hole) & mask())) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole].id = -1;
    --size_;
    return count;
  }

  // Empties the table and gives its storage back.
  void clear() {
    slots_.reset();
    size_ = 0;
    shift_ = 32;
  }

  // Calls visit(id, count) for every entry, in table order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (!slots_) {
      for (std::uint32_t i = 0; i < size_; ++i) visit(inline_[i].id, inline_[i].count);
      return;
    }
    for (std::size_t i = 0; i < capacity(); ++i) {
      if (slots_[i].id >= 0) visit(slots_[i].id, slots_[i].count);
    }
  }

 private:
  struct Slot {
    std::int32_t id = -1;  // -1: empty
    std::int32_t count = 0;
  };
  static constexpr std::uint32_t inlineCapacity = 6;

  std::size_t capacity() const { return std::size_t(1) << (32 - shift_); }
  std::size_t mask() const { return capacity() - 1; }

  // Fibonacci hashing: the top bits of the product, for any table size.
  std::size_t home(std::int32_t id) const {
    return static_cast<std::size_t>((static_cast<std::uint32_t>(id) * 2654435769u) >> shift_);
  }

  void insertHashed(std::int32_t id, std::int32_t n) {
    for (std::size_t i = home(id);; i = (i + 1) & mask()) {
      if (slots_[i].id == id) {
        slots_[i].count += n;
        return;
      }
      if (slots_[i].id < 0) {
        slots_[i] = {id, n};
        ++size_;
        return;
      }
    }
  }

  void rehash(std::size_t newCapacity) {
    std::unique_ptr<Slot[]> old = std::move(slots_);
    const std::size_t oldCapacity = old ? capacity() : 0;
    slots_ = std::make_unique<Slot[]>(newCapacity);
    shift_ = 32;
    for (std::size_t c = newCapacity; c > 1; c >>= 1) --shift_;
    const std::uint32_t entries = size_;
    size_ = 0;
    if (old) {
      for (std::size_t i = 0; i < oldCapacity; ++i) {
        if (old[i].id >= 0) insertHashed(old[i].id, old[i].count);
      }
    } else {
      for (std::uint32_t i = 0; i < entries; ++i) insertHashed(inline_[i].id, inline_[i].count);
    }
  }

  Slot inline_[inlineCapacity];
  std::unique_ptr<Slot[]> slots_;
  std::uint32_t size_ = 0;
  std::uint32_t shift_ = 32;
};

}  // namespace mosavel
