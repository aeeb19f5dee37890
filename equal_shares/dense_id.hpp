// 32-bit ids for the names of an equal-shares election. Half the width of an
// index halves the pair arrays that every pass walks; an election with more
// names than the ids can number fails rather than wrapping around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace tarnwick {

// Marks an entry of `projects` that never enters the contest, so candidates
// number one fewer than the 32-bit values.
constexpr std::uint32_t not_a_candidate = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t candidate_id_count = not_a_candidate;
constexpr std::uint64_t voter_id_count = std::uint64_t{1} << 32;

// `index` as an id, or std::length_error (a ValueError in Python) when
// `index` is not below `id_count`.
inline std::uint32_t dense_id(std::size_t index, std::uint64_t id_count, const char* what) {
  if (index >= id_count) {
    throw std::length_error("More than " + std::to_string(id_count) + " " + what +
                            " in one election");
  }
  return static_cast<std::uint32_t>(index);
}

}  // namespace tarnwick
