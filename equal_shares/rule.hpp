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

// Funded candidates, in order of funding, for a total budget.
std::vector<std::uint32_t> run_equal_shares(const Election& e, double budget, Workspace& w);

}  // namespace tarnwick
