// Committee rules over an Instance. Each runs check_unit_weights first and
// returns the chosen candidates' names in the order of choice.
#pragma once

#include <string>
#include <vector>

#include "instance/instance.hpp"
#include "rules/cancellation.hpp"

namespace tarnwick {

// Long loops poll `cancel`, whose exception ends the call.
std::vector<std::string> expanding_approvals(const Instance& instance,
                                             const Cancellation& cancel = {});
std::vector<std::string> single_transferable_vote(const Instance& instance,
                                                  const Cancellation& cancel = {});
std::vector<std::string> solid_coalition_refinement(const Instance& instance,
                                                    const Cancellation& cancel = {});

}  // namespace tarnwick
