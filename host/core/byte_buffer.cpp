/*
 * Holds bytes in one anonymous private mapping that room enlarges with mmap or mremap. Callers
 * write into the span room returns and then commit that count with grow. The move operations hand
 * the mapping over, so only one owner unmaps it.
 */
#include "core/byte_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace mosavel {
namespace {

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// With 4096-byte pages, 5000 bytes round up to 8192; that is the length mapped and later unmapped
// as capacity_.
std::size_t roundUpToPages(std::size_t bytes) {
  std::size_t page = pageSize();
  return (bytes + page - 1) / page * page;
}

}  // namespace

ByteBuffer::ByteBuffer(std::span<const std::uint8_t> bytes) {
  std::span<std::uint8_t> tail = room(bytes.size());
  // An empty span from room means the mapping failed, which a constructor can only report by
  // throwing.
  if (tail.size() < bytes.size()) throw std::bad_alloc();
  if (!bytes.empty()) std::memcpy(tail.data(), bytes.data(), bytes.size());
  grow(bytes.size());
}

ByteBuffer::ByteBuffer(std::initializer_list<std::uint8_t> bytes)
    : ByteBuffer(std::span<const std::uint8_t>(bytes.begin(), bytes.size())) {}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() {
  release();
}

void ByteBuffer::release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

std::span<std::uint8_t> ByteBuffer::room(std::size_t count) {
  if (capacity_ - size_ >= count) return {data_ + size_, capacity_ - size_};
  // Keeps size_ + count under half of SIZE_MAX, so the sum and its page rounding cannot wrap.
  if (count > SIZE_MAX / 2 - size_) return {};
  // Doubling keeps the number of remappings logarithmic; the untouched pages cost nothing.
  std::size_t wanted = roundUpToPages(std::max(size_ + count, capacity_ * 2));
  void* block = data_ == nullptr
                    ? ::mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                             -1, 0)
                    : ::mremap(data_, capacity_, wanted, MREMAP_MAYMOVE);
  if (block == MAP_FAILED) return {};
  data_ = static_cast<std::uint8_t*>(block);
  capacity_ = wanted;
  return {data_ + size_, capacity_ - size_};
}

void ByteBuffer::grow(std::size_t count) {
  // Clamped to the capacity, so an oversized count cannot push size_ past the mapping.
  size_ += std::min(count, capacity_ - size_);
}

}  // namespace mosavel
