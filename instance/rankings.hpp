#pragma once

#include <cstdint>
#include <vector>

#include "instance/instance.hpp"
#include "rules/cancellation.hpp"

namespace tarnwick {

using Ranking = std::vector<std::uint32_t>;

// Per objective, the candidates among the first n columns that it values
// above zero, by strictly decreasing utility. n must not exceed
// utilities.cols() (asserted); callers pass the number of candidates, which
// is the column count of an Instance's table. Throws std::invalid_argument
// "Objective {} does not create a strict ranking (candidates {} and {} are
// tied with utility {})" on a tie.
std::vector<Ranking> get_rankings(const UtilityTable& utilities, std::uint64_t n);

// The same, polling `cancel` once per objective.
std::vector<Ranking> get_rankings(const UtilityTable& utilities, std::uint64_t n,
                                  const Cancellation& cancel);

}  // namespace tarnwick
