// Steps of equal shares shared by the rule and by its evaluation over a block
// of budgets, so that both decide ties, stored counts and walking order alike.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "equal_shares/election.hpp"

namespace tarnwick {

// Truncation toward zero. An effective vote count outside the int64 range (or
// NaN) has no meaningful stored count; it gets INT64_MIN, the value that
// x86-64's truncating conversion yields, so it is never scanned again.
inline std::int64_t truncated_count(double count) {
  if (count >= -0x1p63 && count < 0x1p63) return static_cast<std::int64_t>(count);
  return std::numeric_limits<std::int64_t>::min();
}

// Maps a double to an unsigned key with the same order, -0.0 folded into +0.0
// and NaN above everything, so sorting on it is a strict weak ordering
// whatever the money and utilities are.
inline std::uint64_t order_key(double q) {
  if (std::isnan(q)) return std::numeric_limits<std::uint64_t>::max();
  if (q == 0.0) q = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(q);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) ? ~bits : (bits | sign);
}

// Least cost, then greatest total utility, then the earliest in the tied list.
inline std::uint32_t break_ties(const std::vector<std::uint32_t>& tied, const Election& e) {
  double least_cost = e.costs[tied.front()];
  for (auto c : tied) least_cost = std::min(least_cost, e.costs[c]);
  bool any = false;
  std::int64_t most_utility = 0;
  for (auto c : tied) {
    if (e.costs[c] != least_cost) continue;
    if (!any || e.total_utilities[c] > most_utility) most_utility = e.total_utilities[c];
    any = true;
  }
  for (auto c : tied) {
    if (e.costs[c] == least_cost && e.total_utilities[c] == most_utility) return c;
  }
  return tied.front();  // unreachable: costs in contest are positive, never NaN
}

}  // namespace tarnwick
