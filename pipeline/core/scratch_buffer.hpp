// Working buffers that only grow: a call that needs fewer entries than the last one leaves
// the rest alone, so buffers shared by whole-grid and crop-sized steps are never cleared again.
#pragma once

#include <cstddef>
#include <vector>

namespace mosavel {

// The buffer's first `size` entries, for a caller that writes each one before reading it.
// Only entries beyond every earlier size are value-initialised (once).
template <typename T>
T* scratchOf(std::vector<T>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  return buffer.data();
}

}  // namespace mosavel
