// A fixed-size packed set of indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

class BitSet {
 public:
  explicit BitSet(std::size_t size, bool value = false)
      : words_((size + 63) / 64, value ? ~std::uint64_t{0} : 0) {}

  bool test(std::size_t i) const { return (words_[i >> 6] >> (i & 63)) & 1U; }
  void set(std::size_t i) { words_[i >> 6] |= std::uint64_t{1} << (i & 63); }
  void reset(std::size_t i) { words_[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }

 private:
  std::vector<std::uint64_t> words_;
};

}  // namespace tarnwick
