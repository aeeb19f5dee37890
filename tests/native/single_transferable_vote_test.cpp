#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rules/internal.hpp"
#include "tests/native/random_elections.hpp"

namespace tarnwick {
namespace {

using Indices = std::vector<std::uint32_t>;

TEST(SingleTransferableVote, CountsAsWritten) {
  struct Case {
    const char* name;
    std::vector<Ranking> rankings;
    std::vector<double> weights;
    std::uint32_t n;
    double committee_size;
    Indices expected;
  };
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      // Quota 1.5; a goes out on the lowest index among three tallies of 1,
      // b reaches 2 and pays with the first voter's whole ballot (it arrived
      // last) and half of the second, whose 0.5 lifts c to exactly 1.5.
      {"worked count", {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}}, {1, 1, 1}, 3, 2, {1, 2}},
      // The second ballot pays the quota, the first finds nobody else.
      {"fewer names than seats", {{0}, {0}}, {1, 1}, 2, 2, {0}},
      // Both reach the quota in the first count: the later one goes first.
      {"last in, first out", {{0}, {1}}, {1, 1}, 2, 2, {1, 0}},
      // c reaches the quota with b's surplus and is elected before a, which
      // has been waiting since the first count.
      {"reached during a transfer", {{0}, {1, 2}, {2}}, {1, 1.5, 0.5}, 3, 3, {1, 2, 0}},
      // Quota 2.5. The smallest tally goes first, not the lowest index: b (1)
      // is out and lifts c to 3; had a gone first, b would have won.
      {"smallest tally eliminated", {{0, 1}, {1, 2}, {2}}, {2, 1, 2}, 3, 2, {2}},
      {"no candidates", {{}, {}}, {1, 1}, 0, 2, {}},
      {"no voters", {}, {}, 3, 2, {}},
      {"all weights zero", {{0, 1}, {1}}, {0, 0}, 2, 1, {}},
      {"ballots valuing nobody", {{}, {0}}, {5, 1}, 2, 3, {}},
      {"committee size +0", {{0}, {0}}, {1, 1}, 2, 0.0, {}},
      {"committee size -0", {{0}, {0}}, {1, 1}, 2, -0.0, {}},
      {"nan quota", {{0}, {1}}, {1, nan}, 2, 1, {}},
      {"negative committee size", {{0}, {1}}, {1, 1}, 2, -1, {}},
      // Once a is out, the only continuing tally is +inf (or NaN), no
      // smaller than a's: b must still be the one eliminated, not a again.
      {"continuing tally +inf", {{1}}, {inf}, 2, -0.0, {}},
      {"continuing tally nan", {{1}}, {nan}, 2, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected,
              count_single_transferable_vote(c.rankings, c.weights, c.committee_size, c.n));
  }
}

// Negative weights let a waiting candidate fall below the quota and be
// pushed again; it is still elected only once.
TEST(SingleTransferableVote, CandidatePushedTwiceIsElectedOnce) {
  // a: 2 (pushed), then 0.5, then 1.5 (pushed again); b: 1.5 (pushed).
  // Quota (2 - 1.5 + 1 + 1.5) / 2 = 1.5. b is elected, then a; the third
  // stage finds only the stale entry of a and eliminates c.
  EXPECT_EQ((Indices{1, 0}),
            count_single_transferable_vote({{0}, {0}, {0}, {1}}, {2, -1.5, 1, 1.5}, 2, 3));
  // b waits below the two entries of a: the second stage passes over the
  // stale one and elects b.
  EXPECT_EQ((Indices{0, 1}),
            count_single_transferable_vote({{1}, {0}, {0}, {0}}, {1.5, 2, -1.5, 1}, 2, 3));
}

TEST(SingleTransferableVote, ElectsEveryoneOnceWithEnoughQuotas) {
  // Ten voters ranking all of five candidates the same way, quota 1: the
  // first count lifts a, each surplus lifts the next candidate.
  std::vector<Ranking> rankings(10, Ranking{0, 1, 2, 3, 4});
  EXPECT_EQ((Indices{0, 1, 2, 3, 4}),
            count_single_transferable_vote(rankings, std::vector<double>(10, 1.0), 10, 5));
}

// The count transcribed step by step, none of the library's shortcuts:
// preferences reversed and popped from the back, and the elimination scan
// over every tally from index 0 with decided candidates at +inf, replacing
// the choice only by a strictly smaller tally. Where weights are negative it
// follows the library's choice of passing over a stale quota-stack entry.
Indices reference_count(const std::vector<Ranking>& rankings, const std::vector<double>& weights,
                        double committee_size, std::uint32_t n) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::size_t m = rankings.size();
  double total_weight = 0.0;
  for (const double w : weights) total_weight += w;
  const double quota = total_weight / committee_size;
  std::vector<double> ballot = weights;
  std::vector<std::vector<std::uint32_t>> preferences(m);
  for (std::size_t v = 0; v < m; ++v) {
    preferences[v].assign(rankings[v].rbegin(), rankings[v].rend());
  }
  std::vector<double> tallies(n, 0.0);
  std::vector<std::vector<std::size_t>> supporters(n);
  std::vector<bool> continuing(n, true);
  Indices quota_stack, elected;

  auto place_ballot = [&](std::size_t v) {
    auto& p = preferences[v];
    while (!p.empty() && !continuing[p.back()]) p.pop_back();
    if (p.empty()) return;
    const std::uint32_t d = p.back();
    const double old_tally = tallies[d];
    const double new_tally = ballot[v] + old_tally;
    if (quota > old_tally && new_tally >= quota) quota_stack.push_back(d);
    tallies[d] = new_tally;
    supporters[d].push_back(v);
  };
  auto move_ballots_of = [&](std::uint32_t c) {
    const std::vector<std::size_t> moving = supporters[c];
    supporters[c].clear();
    for (const std::size_t v : moving) place_ballot(v);
  };

  for (std::size_t v = 0; v < m; ++v) place_ballot(v);
  for (std::uint32_t stage = 0; stage < n; ++stage) {
    while (!quota_stack.empty() && !continuing[quota_stack.back()]) quota_stack.pop_back();
    if (!quota_stack.empty()) {
      const std::uint32_t c = quota_stack.back();
      quota_stack.pop_back();
      elected.push_back(c);
      continuing[c] = false;
      tallies[c] = inf;
      if (quota > 0) {
        double remainder = quota;
        while (!supporters[c].empty()) {
          const std::size_t v = supporters[c].back();
          if (ballot[v] > remainder) {
            ballot[v] -= remainder;
            break;
          }
          remainder -= ballot[v];
          ballot[v] = 0.0;
          supporters[c].pop_back();
          if (!(remainder > 0)) break;
        }
      }
      move_ballots_of(c);
    } else {
      std::uint32_t e = 0;
      for (std::uint32_t c = 1; c < n; ++c) {
        if (tallies[c] < tallies[e]) e = c;
      }
      continuing[e] = false;
      tallies[e] = inf;
      move_ballots_of(e);
    }
  }
  return elected;
}

// Small random elections with many equal tallies (weights from a short
// list), short and empty ballots, and the hostile weights and committee
// sizes: zero, negative, infinite, NaN.
TEST(SingleTransferableVote, MatchesTheStepsOnRandomElections) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const double weight_pool[] = {1, 1, 1, 1, 2, 0.5, 1.5, 0, -1, 3, inf, nan, 1e308};
  const double size_pool[] = {1, 2, 2, 3, 2.5, 0.0, -0.0, -1, inf};
  std::mt19937_64 rng(20261215);
  for (int round = 0; round < 20000; ++round) {
    // Hostile weights in one election of eight; the others are plain.
    const bool hostile = rng() % 8 == 0;
    const RankedInput in = random_rankings(
        rng, {.most_candidates = 7,
              .most_voters = 10,
              .weights = {weight_pool, weight_pool + (hostile ? std::size(weight_pool) : 7)}});
    const std::uint32_t n = in.candidates;
    const std::vector<Ranking>& rankings = in.rankings;
    const std::vector<double>& weights = in.weights;
    const double committee_size = rng() % 6 == 0 ? size_pool[rng() % std::size(size_pool)]
                                                 : static_cast<double>(1 + rng() % 4);
    SCOPED_TRACE(round);
    ASSERT_EQ(reference_count(rankings, weights, committee_size, n),
              count_single_transferable_vote(rankings, weights, committee_size, n));
  }
}

}  // namespace
}  // namespace tarnwick
