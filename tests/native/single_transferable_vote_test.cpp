#include "rules/single_transferable_vote.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

}  // namespace
}  // namespace tarnwick
