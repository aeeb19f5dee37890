// The Method of Equal Shares on a dense election.
#pragma once

#include <cstdint>
#include <vector>

#include "equal_shares/election.hpp"
#include "equal_shares/key_order.hpp"
#include "rules/cancellation.hpp"

namespace tarnwick {

// Scratch space of one run, kept across the reruns of the completion.
struct Workspace {
  std::vector<double> money;
  std::vector<std::int64_t> stored;
  std::vector<std::uint32_t> remaining;
  std::vector<std::uint32_t> scan;
  std::vector<char> leaving;
  std::vector<std::uint32_t> tied;
  std::vector<std::uint64_t> queue;       // per approver of the project walked: its key
  std::vector<std::uint32_t> walk_order;  // the approvers' positions in walking order
  KeyOrder sorter;
  Cancellation cancel;  // polled once per pass
};

// What one funding round did, for explanations of an outcome.
struct FundingRound {
  std::uint32_t candidate = 0;
  double effective_votes = 0.0;  // the best count of the pass
  double price = 0.0;            // per unit of utility, as charged: cost / effective_votes
  std::uint32_t payers = 0;      // approvals whose payment was not zero
  std::uint32_t paid_all = 0;    // of those, the ones left with no money
  double paid = 0.0;             // the payments, added in approval order
  double money_left = 0.0;       // every voter's money after the round, added in id order
};

// Funded candidates, in order of funding, for a total budget. With `rounds`,
// also appends one record per funded candidate; without, the rule does no
// extra work at all (the recording is compiled into a separate copy).
std::vector<std::uint32_t> run_equal_shares(const Election& e, double budget, Workspace& w,
                                            std::vector<FundingRound>* rounds = nullptr);

}  // namespace tarnwick
