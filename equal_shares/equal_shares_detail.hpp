// Native-only extras of the equal-shares functions, for tests and benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include "equal_shares/equal_shares.hpp"

namespace tarnwick {

// Consecutive raises whose outcomes cost the same amount.
struct SpendingSpan {
  double first_budget = 0.0;  // the virtual budget of the span's first raise
  double last_budget = 0.0;   // and of its last
  double spent = 0.0;         // the cost of the outcome at each of them
};

struct Add1Outcome {
  NameList funded;
  std::uint64_t raises = 0;   // runs of equal shares at a raised budget
  double final_budget = 0.0;  // the total budget of the run that funded `funded`
  // Every raise, in order, the last one included even when it overspent.
  std::vector<SpendingSpan> spending;
};

// equal_shares_add1, also telling how it got there.
Add1Outcome equal_shares_add1_counted(const NameList& voters, const NameList& projects,
                                      const CostMap& cost, const ApprovalMap& approvals,
                                      const TotalUtilityMap& total_utility, double budget,
                                      const Cancellation& cancel = {});

}  // namespace tarnwick
