// The recorded runs of the committee rules elect what the plain runs elect,
// and the single transferable vote's sheet accounts for every ballot.
#include "rules/count_sheets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rules/expanding_approvals.hpp"
#include "rules/single_transferable_vote.hpp"
#include "rules/solid_coalition_refinement.hpp"
#include "tests/native/random_elections.hpp"

namespace tarnwick {
namespace {

// Random partial rankings given as utilities n - position, weights from a
// short list (so that tallies tie often), a committee of 1 to 4.
Instance random_instance(std::mt19937_64& rng) {
  const RankedInput in = random_rankings(
      rng, {.most_candidates = 7, .most_voters = 11, .weights = {1, 1, 1, 2, 0.5, 1.5, 3}});
  const std::uint32_t n = in.candidates;
  Instance instance;
  for (std::uint32_t c = 0; c < n; ++c) {
    instance.candidates.push_back("c" + std::to_string(c));
    instance.candidate_index[instance.candidates.back()] = c;
  }
  instance.committee_size = static_cast<double>(1 + rng() % 4);
  instance.candidate_weights.assign(n, 1.0);
  instance.utilities = UtilityTable(in.rankings.size(), n);
  for (std::size_t v = 0; v < in.rankings.size(); ++v) {
    for (std::size_t p = 0; p < in.rankings[v].size(); ++p) {
      instance.utilities[v][in.rankings[v][p]] = double(n - p);
    }
  }
  instance.voter_weights = in.weights;
  return instance;
}

std::vector<std::string> names(const Instance& instance, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> result;
  for (const std::uint32_t c : ids) result.push_back(instance.candidates[c]);
  return result;
}

TEST(CountSheets, ElectWhatThePlainRulesElect) {
  std::mt19937_64 rng(20261217);
  for (int round = 0; round < 3000; ++round) {
    const Instance instance = random_instance(rng);
    SCOPED_TRACE(round);
    const StvSheet stv = single_transferable_vote_sheet(instance);
    ASSERT_EQ(single_transferable_vote(instance), names(instance, stv.elected));
    ASSERT_EQ(stv.stages.size(), instance.candidates.size());
    std::vector<std::uint32_t> elect_stages;
    for (const StvStage& s : stv.stages) {
      if (s.elected) elect_stages.push_back(s.candidate);
    }
    ASSERT_EQ(stv.elected, elect_stages);

    const ApprovalSheet ea = expanding_approvals_sheet(instance);
    ASSERT_EQ(expanding_approvals(instance), names(instance, ea.elected));
    std::vector<std::uint32_t> at_levels;
    for (const ApprovalLevel& l : ea.levels) {
      for (const ApprovalElection& e : l.elected) at_levels.push_back(e.candidate);
    }
    ASSERT_EQ(ea.elected, at_levels);

    const RefinementSheet scr = solid_coalition_refinement_sheet(instance);
    ASSERT_EQ(solid_coalition_refinement(instance), names(instance, scr.elected));
    std::vector<std::uint32_t> per_pass;
    for (const RefinementPass& p : scr.passes) per_pass.push_back(p.elected);
    ASSERT_EQ(scr.elected, per_pass);
  }
}

// After every stage the weight is somewhere: with the continuing candidates,
// kept by the elected ones, or exhausted.
TEST(CountSheets, SingleTransferableVoteAccountsForEveryBallot) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const Instance instance = random_instance(rng);
    SCOPED_TRACE(round);
    const StvSheet sheet = single_transferable_vote_sheet(instance);
    double kept = 0.0;
    for (const StvStage& s : sheet.stages) {
      kept += s.kept;
      double in_play = 0.0;
      for (const double t : s.tallies) {
        if (!std::isinf(t)) in_play += t;
      }
      ASSERT_NEAR(sheet.total_weight, in_play + kept + s.exhausted, 1e-9);
      if (s.elected) {
        ASSERT_NEAR(s.tally - s.kept, s.moved, 1e-9);
      } else {
        ASSERT_EQ(s.tally, s.moved);
        ASSERT_EQ(s.kept, 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
