// The funding rounds behind an equal-shares outcome, recorded by the rule
// itself while it runs, for explanations and plots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "equal_shares/equal_shares_add1.hpp"
#include "equal_shares/internal.hpp"

namespace tarnwick {

struct NamedRound {
  std::string project;
  double cost = 0.0;
  FundingRound round;
};

struct RoundsOutcome {
  std::vector<NamedRound> rounds;      // one per funded project, in order of funding
  double final_budget = 0.0;           // the total budget of the run recorded
  std::uint64_t raises = 0;            // add-one only: runs at a raised budget
  std::vector<SpendingSpan> spending;  // add-one only: the cost of every raise's outcome
};

// equal_shares_utils on an election already built, round by round.
RoundsOutcome equal_shares_rounds(const Election& e, double budget,
                                  const Cancellation& cancel = {});

// equal_shares_add1 on an election already built, with the rounds of the run
// whose outcome it returns; std::logic_error as below.
RoundsOutcome equal_shares_add1_rounds(const Election& e, double budget,
                                       const Cancellation& cancel = {});

// equal_shares_utils, round by round. Same failures; long loops poll `cancel`.
RoundsOutcome equal_shares_rounds(const NameList& voters, const NameList& projects,
                                  const CostMap& cost, const ApprovalMap& approvals,
                                  const TotalUtilityMap& total_utility, double budget,
                                  const Cancellation& cancel = {});

// equal_shares_add1, with the rounds of the run whose outcome it returns (at
// its final virtual budget). Same failures; std::logic_error if that run's
// rounds do not fund what the completion returned.
RoundsOutcome equal_shares_add1_rounds(const NameList& voters, const NameList& projects,
                                       const CostMap& cost, const ApprovalMap& approvals,
                                       const TotalUtilityMap& total_utility, double budget,
                                       const Cancellation& cancel = {});

// What an audit of the outcome reads: the rounds above, and every pass's
// examined and skipped candidates, the ties the order decided, each voter's
// payments and money left (AuditRecord), recorded by the same run.
struct AuditOutcome {
  RoundsOutcome outcome;
  AuditRecord record;
  std::vector<std::string> candidates;  // per candidate id of the record: its project
  std::vector<std::uint32_t> listed;    // per entry of `voters`: its dense voter id
  // Per candidate: its approvers, and their money at the end of the run,
  // added up in the order of its approvals.
  std::vector<std::size_t> supporters;
  std::vector<double> money_behind;
};

// equal_shares_rounds or (add1) equal_shares_add1_rounds on an election
// already built, audited.
AuditOutcome equal_shares_audit(const Election& e, double budget, bool add1,
                                const Cancellation& cancel = {});

// equal_shares_rounds or (add1) equal_shares_add1_rounds, audited.
AuditOutcome equal_shares_audit(const NameList& voters, const NameList& projects,
                                const CostMap& cost, const ApprovalMap& approvals,
                                const TotalUtilityMap& total_utility, double budget, bool add1,
                                const Cancellation& cancel = {});

}  // namespace tarnwick
