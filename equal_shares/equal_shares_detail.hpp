// Native-only extras of the equal-shares functions, for tests and benchmarks.
#pragma once

#include <cstdint>

#include "equal_shares/equal_shares.hpp"

namespace tarnwick {

struct Add1Outcome {
  NameList funded;
  std::uint64_t raises = 0;  // reruns of equal shares at a raised budget
};

// equal_shares_add1, also telling how many raises it made.
Add1Outcome equal_shares_add1_counted(const NameList& voters, const NameList& projects,
                                      const CostMap& cost, const ApprovalMap& approvals,
                                      const TotalUtilityMap& total_utility, double budget);

}  // namespace tarnwick
