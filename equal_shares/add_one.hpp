// The add-one completion with one full run of the rule per raise: the plain
// loop that equal_shares_add1 (which certifies whole blocks of raises at once)
// must match exactly, kept for tests and benchmarks.
#pragma once

#include "equal_shares/election.hpp"
#include "equal_shares/equal_shares_detail.hpp"

namespace tarnwick {

// equal_shares_add1_counted on an election already built, for callers that
// run the rule on it again (the recorded rounds at the final budget).
Add1Outcome complete_add1(const Election& e, double budget, const Cancellation& cancel);

Add1Outcome equal_shares_add1_per_raise(const NameList& voters, const NameList& projects,
                                        const CostMap& cost, const ApprovalMap& approvals,
                                        const TotalUtilityMap& total_utility, double budget,
                                        const Cancellation& cancel = {});

}  // namespace tarnwick
