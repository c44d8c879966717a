// Splits a fuzz input into the pieces a target hands out one by one: each
// piece is a length byte and that many bytes (cut at the input's end).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return used_ >= size_; }

  std::uint8_t Byte() { return used_ < size_ ? data_[used_++] : 0; }

  std::uint16_t Word() {
    const std::uint16_t high = Byte();
    return static_cast<std::uint16_t>(high << 8 | Byte());
  }

  // A length byte, then up to that many bytes.
  std::vector<std::uint8_t> Piece() { return Take(Byte()); }

  // A two-byte length, then up to that many bytes.
  std::vector<std::uint8_t> LongPiece() { return Take(Word()); }

  std::vector<std::uint8_t> Rest() {
    std::vector<std::uint8_t> rest(data_ + used_, data_ + size_);
    used_ = size_;
    return rest;
  }

 private:
  std::vector<std::uint8_t> Take(std::size_t length) {
    if (length > size_ - used_) length = size_ - used_;
    std::vector<std::uint8_t> piece(data_ + used_, data_ + used_ + length);
    used_ += length;
    return piece;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

// A check that must hold for every input; a failure is a finding.
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) __builtin_trap(); \
  } while (0)

}  // namespace fuzz
