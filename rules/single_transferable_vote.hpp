// The count of the single transferable vote on rankings already built, apart
// from the Instance so that tests and benchmarks can drive it directly.
#pragma once

#include <cstdint>
#include <vector>

#include "instance/rankings.hpp"
#include "rules/cancellation.hpp"

namespace tarnwick {

// Elected candidate indices in the order of election. rankings[v] lists voter
// v's candidates, most preferred first; n is the number of candidates.
std::vector<std::uint32_t> count_single_transferable_vote(const std::vector<Ranking>& rankings,
                                                          const std::vector<double>& voter_weights,
                                                          double committee_size, std::uint32_t n,
                                                          const Cancellation& cancel = {});

}  // namespace tarnwick
