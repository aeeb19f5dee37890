// One equal-shares election in dense form: names mapped to indices once, so
// that the rule's passes (and every rerun of the completion) work on flat
// arrays and never hash a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "equal_shares/dense_id.hpp"
#include "equal_shares/equal_shares.hpp"

namespace tarnwick {

// Candidates are the projects that can enter the contest (positive cost, at
// least one approver), in the order of `projects`.
struct Election {
  std::vector<std::uint32_t> listed;          // dense id of each entry of `voters`
  std::size_t voter_ids = 0;                  // listed names plus approvers outside `voters`
  std::vector<const std::string*> names;      // per candidate
  std::vector<double> costs;                  // per candidate
  std::vector<std::int64_t> total_utilities;  // per candidate
  std::vector<std::size_t> first_pair;        // per candidate, into the pair arrays; one extra
  std::vector<std::uint32_t> pair_voter;      // approvals of all candidates, in their order
  std::vector<std::int64_t> pair_utility;
  // Per entry of `projects`: its cost and its candidate (or not_a_candidate).
  std::vector<double> project_costs;
  std::vector<std::uint32_t> project_candidate;

  std::size_t candidate_count() const { return costs.size(); }
};

// Makes every lookup that can fail, in the order of `projects` and, per
// project, cost, then approvals, then total utility. Throws std::length_error
// for more distinct voter names or candidates than 32-bit ids number. The
// Election borrows the names of `projects`, which must outlive it.
Election build_election(const NameList& voters, const NameList& projects, const CostMap& cost,
                        const ApprovalMap& approvals, const TotalUtilityMap& total_utility,
                        const Cancellation& cancel = {});

NameList names_of(const Election& e, const std::vector<std::uint32_t>& funded);

// The cost of an outcome, added in its order from 0.0.
double total_cost(const Election& e, const std::vector<std::uint32_t>& funded);

}  // namespace tarnwick
