// A request body as it arrives: one block of pages grown in place by the kernel (mremap), so
// that growing never holds an old and a new copy at once and pages past the end are never
// touched. A body is held once, from its first byte to the file write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace mosavel {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  explicit ByteBuffer(std::span<const std::uint8_t> bytes);
  ByteBuffer(std::initializer_list<std::uint8_t> bytes);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  // Room for at least `count` more bytes after the last, to be filled and then kept with
  // `grow`; empty when the memory cannot be had.
  std::span<std::uint8_t> room(std::size_t count);
  void grow(std::size_t count);  // at most the room last given

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  std::size_t size() const { return size_; }

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace mosavel
