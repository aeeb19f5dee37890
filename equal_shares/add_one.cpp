// Add-one completion of equal shares: the virtual budget grows one unit per
// voter while the outcome still fits the real budget.

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "equal_shares/equal_shares_detail.hpp"
#include "equal_shares/rule.hpp"

namespace tarnwick {
namespace {

// Candidates that some run could fund. An approver only ever has money when it
// is in `voters` or when a negative utility lets a payment raise its money;
// a candidate without such an approver, or with a negative total utility
// (never examined: its stored count stays below the starting best of 0), is
// never funded at any budget.
std::vector<char> ever_fundable(const Election& e) {
  std::vector<char> can_hold_money(e.voter_ids, 0);
  for (auto v : e.listed) can_hold_money[v] = 1;
  for (std::size_t k = 0; k < e.pair_voter.size(); ++k) {
    if (e.pair_utility[k] < 0) can_hold_money[e.pair_voter[k]] = 1;
  }
  std::vector<char> fundable(e.candidate_count(), 0);
  for (std::size_t c = 0; c < e.candidate_count(); ++c) {
    if (e.total_utilities[c] < 0) continue;
    for (std::size_t k = e.first_pair[c]; k < e.first_pair[c + 1]; ++k) {
      if (can_hold_money[e.pair_voter[k]]) {
        fundable[c] = 1;
        break;
      }
    }
  }
  return fundable;
}

}  // namespace

Add1Outcome equal_shares_add1_counted(const NameList& voters, const NameList& projects,
                                      const CostMap& cost, const ApprovalMap& approvals,
                                      const TotalUtilityMap& total_utility, double budget,
                                      const Cancellation& cancel) {
  const Election e = build_election(voters, projects, cost, approvals, total_utility, cancel);
  Workspace w;
  w.cancel = cancel;
  std::vector<std::uint32_t> current = run_equal_shares(e, budget, w);
  Add1Outcome outcome;
  outcome.final_budget = budget;
  // Nobody holds money without voters, so every run funds nothing.
  if (e.listed.empty()) return outcome;

  const double n = static_cast<double>(e.listed.size());
  // The whole per-voter budget, truncated toward zero in double precision (no
  // 32-bit overflow for large budgets per voter).
  double virtual_budget = n * std::trunc(budget / n);
  double spent = total_cost(e, current);

  // Stops beyond the rule's own two, each taken only where the rule would
  // otherwise raise forever (so they never change a result it returns):
  //  - every candidate that any run could fund is already funded: later
  //    outcomes can only be subsets of it, all of which fit and all of which
  //    leave the same never-fundable project fitting;
  //  - the virtual budget no longer grows when raised (or is NaN): every later
  //    run repeats the outcome just accepted;
  //  - each voter's share reaches twice the total cost of all fundable
  //    candidates: with positive utilities, matching total utilities and
  //    positive finite costs every fundable candidate is then affordable at
  //    every pass, so the run funds all of them and the first stop holds; for
  //    inconsistent input (infinite costs left out of the total) it bounds
  //    the work.
  const std::vector<char> fundable = ever_fundable(e);
  std::size_t fundable_count = 0;
  double fundable_cost = 0.0;
  for (std::size_t c = 0; c < fundable.size(); ++c) {
    if (fundable[c]) {
      ++fundable_count;
      if (std::isfinite(e.costs[c])) fundable_cost += e.costs[c];
    }
  }
  std::vector<char> in_outcome(e.candidate_count(), 0);

  for (;;) {
    std::fill(in_outcome.begin(), in_outcome.end(), 0);
    std::size_t fundable_funded = 0;
    for (auto c : current) {
      in_outcome[c] = 1;
      fundable_funded += fundable[c] ? 1 : 0;
    }
    bool something_fits = false;
    for (std::size_t i = 0; i < e.project_costs.size(); ++i) {
      const std::uint32_t c = e.project_candidate[i];
      if (c != not_a_candidate && in_outcome[c]) continue;
      if (budget >= spent + e.project_costs[i]) {
        something_fits = true;
        break;
      }
    }
    if (!something_fits || fundable_funded == fundable_count) break;

    cancel.poll();
    virtual_budget += n;
    std::vector<std::uint32_t> next = run_equal_shares(e, virtual_budget, w);
    ++outcome.raises;
    const double next_spent = total_cost(e, next);
    auto& spans = outcome.spending;
    if (!spans.empty() && spans.back().spent == next_spent) {
      spans.back().last_budget = virtual_budget;
    } else {
      spans.push_back({virtual_budget, virtual_budget, next_spent});
    }
    if (!(budget >= next_spent)) break;
    current = std::move(next);
    spent = next_spent;
    outcome.final_budget = virtual_budget;
    if (std::isnan(virtual_budget) || virtual_budget + n == virtual_budget) break;
    if (!(virtual_budget / n < 2.0 * fundable_cost)) break;
  }
  outcome.funded = names_of(e, current);
  return outcome;
}

NameList equal_shares_add1(const NameList& voters, const NameList& projects, const CostMap& cost,
                           const ApprovalMap& approvals, const TotalUtilityMap& total_utility,
                           double budget, const Cancellation& cancel) {
  return equal_shares_add1_counted(voters, projects, cost, approvals, total_utility, budget, cancel)
      .funded;
}

NameList equal_shares_add1(const NameList& voters, const NameList& projects, const CostMap& cost,
                           const ApprovalMap& approvals, const TotalUtilityMap& total_utility,
                           double budget) {
  return equal_shares_add1(voters, projects, cost, approvals, total_utility, budget,
                           Cancellation{});
}

}  // namespace tarnwick
