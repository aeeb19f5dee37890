#include "equal_shares/rounds.hpp"

#include <stdexcept>
#include <utility>

#include "equal_shares/internal.hpp"

namespace tarnwick {
namespace {

std::vector<NamedRound> named_rounds(const Election& e, const std::vector<FundingRound>& rounds) {
  std::vector<NamedRound> named;
  named.reserve(rounds.size());
  for (const FundingRound& r : rounds) {
    named.push_back({*e.names[r.candidate], e.costs[r.candidate], r});
  }
  return named;
}

std::vector<NamedRound> recorded_run(const Election& e, double budget, const Cancellation& cancel) {
  Workspace w;
  w.cancel = cancel;
  std::vector<FundingRound> rounds;
  run_equal_shares(e, budget, w, &rounds);
  return named_rounds(e, rounds);
}

// The rounds must fund what the completion returned, or they explain
// something else.
void expect_funded(const std::vector<NamedRound>& rounds, const NameList& funded) {
  bool same = rounds.size() == funded.size();
  for (std::size_t i = 0; same && i < funded.size(); ++i) same = rounds[i].project == funded[i];
  if (!same) {
    throw std::logic_error("the run at the completion's final budget funds another outcome");
  }
}

}  // namespace

RoundsOutcome equal_shares_rounds(const Election& e, double budget, const Cancellation& cancel) {
  RoundsOutcome outcome;
  outcome.rounds = recorded_run(e, budget, cancel);
  outcome.final_budget = budget;
  return outcome;
}

RoundsOutcome equal_shares_add1_rounds(const Election& e, double budget,
                                       const Cancellation& cancel) {
  // One election serves the completion and the recorded rerun.
  Add1Outcome add1 = complete_add1(e, budget, cancel);
  RoundsOutcome outcome;
  outcome.rounds = recorded_run(e, add1.final_budget, cancel);
  // The completion may skip raises it can certify; the rerun at its final
  // budget must still fund exactly what it returned.
  expect_funded(outcome.rounds, add1.funded);
  outcome.final_budget = add1.final_budget;
  outcome.raises = add1.raises;
  outcome.spending = std::move(add1.spending);
  return outcome;
}

RoundsOutcome equal_shares_rounds(const NameList& voters, const NameList& projects,
                                  const CostMap& cost, const ApprovalMap& approvals,
                                  const TotalUtilityMap& total_utility, double budget,
                                  const Cancellation& cancel) {
  return equal_shares_rounds(
      build_election(voters, projects, cost, approvals, total_utility, cancel), budget, cancel);
}

RoundsOutcome equal_shares_add1_rounds(const NameList& voters, const NameList& projects,
                                       const CostMap& cost, const ApprovalMap& approvals,
                                       const TotalUtilityMap& total_utility, double budget,
                                       const Cancellation& cancel) {
  return equal_shares_add1_rounds(
      build_election(voters, projects, cost, approvals, total_utility, cancel), budget, cancel);
}

AuditOutcome equal_shares_audit(const Election& e, double budget, bool add1,
                                const Cancellation& cancel) {
  AuditOutcome audit;
  double at = budget;
  Add1Outcome completion;
  if (add1) {
    completion = complete_add1(e, budget, cancel);
    at = completion.final_budget;
  }
  Workspace w;
  w.cancel = cancel;
  run_equal_shares(e, at, w, audit.record);
  audit.outcome.rounds = named_rounds(e, audit.record.rounds);
  audit.outcome.final_budget = at;
  if (add1) {
    expect_funded(audit.outcome.rounds, completion.funded);
    audit.outcome.raises = completion.raises;
    audit.outcome.spending = std::move(completion.spending);
  }
  const std::size_t m = e.names.size();
  audit.candidates.reserve(m);
  audit.supporters.reserve(m);
  audit.money_behind.reserve(m);
  for (std::size_t c = 0; c < m; ++c) {
    audit.candidates.push_back(*e.names[c]);
    double left = 0.0;
    for (std::size_t k = e.first_pair[c]; k < e.first_pair[c + 1]; ++k) {
      left += audit.record.money[e.pair_voter[k]];
    }
    audit.supporters.push_back(e.first_pair[c + 1] - e.first_pair[c]);
    audit.money_behind.push_back(left);
  }
  audit.listed = e.listed;
  return audit;
}

AuditOutcome equal_shares_audit(const NameList& voters, const NameList& projects,
                                const CostMap& cost, const ApprovalMap& approvals,
                                const TotalUtilityMap& total_utility, double budget, bool add1,
                                const Cancellation& cancel) {
  return equal_shares_audit(
      build_election(voters, projects, cost, approvals, total_utility, cancel), budget, add1,
      cancel);
}

}  // namespace tarnwick
