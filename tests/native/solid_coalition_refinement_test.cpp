#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "rules/internal.hpp"
#include "tests/native/random_elections.hpp"
#include "tests/native/solid_coalition_reference.hpp"

namespace tarnwick {
namespace {

using Indices = std::vector<std::uint32_t>;

std::vector<reference::Coalition> as_sets(const std::vector<Ranking>& rankings,
                                          const std::vector<SolidCoalition>& found) {
  std::vector<reference::Coalition> sets;
  for (const SolidCoalition& c : found) {
    Indices members(rankings[c.voter].begin(), rankings[c.voter].begin() + c.size);
    std::sort(members.begin(), members.end());
    sets.push_back({c.support, members});
  }
  return sets;
}

void expect_same(const std::vector<reference::Coalition>& expected,
                 const std::vector<reference::Coalition>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t r = 0; r < expected.size(); ++r) {
    EXPECT_EQ(expected[r].members, actual[r].members) << "record " << r;
    // Same additions in the same order: the very same double.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected[r].support),
              std::bit_cast<std::uint64_t>(actual[r].support))
        << "record " << r << ": " << expected[r].support << " vs " << actual[r].support;
  }
}

Indices elect(const std::vector<Ranking>& rankings, const std::vector<double>& weights,
              std::uint32_t n, double committee_size) {
  return refine_committee(rankings, find_solid_coalitions(rankings, weights, n), n,
                          seat_count(committee_size, n));
}

// Four candidates a..d: a>b>c>d, a>b>d>c, c>d>a>b.
const std::vector<Ranking> four = {{0, 1, 2, 3}, {0, 1, 3, 2}, {2, 3, 0, 1}};
// Five candidates v..z: v>w>x>y>z and w>v>x>y>z.
const std::vector<Ranking> five = {{0, 1, 2, 3, 4}, {1, 0, 2, 3, 4}};

TEST(SolidCoalitions, ListedInDiscoveryOrderWithTheirSupport) {
  struct Case {
    const char* name;
    std::vector<Ranking> rankings;
    std::vector<double> weights;
    std::uint32_t n;
    std::vector<reference::Coalition> expected;
  };
  const std::vector<Case> cases = {
      {"four candidates",
       four,
       {1, 1, 1},
       4,
       {{2, {0}},
        {2, {0, 1}},
        {1, {0, 1, 2}},
        {3, {0, 1, 2, 3}},
        {1, {0, 1, 3}},
        {1, {2}},
        {1, {2, 3}},
        {1, {0, 2, 3}}}},
      {"five candidates",
       five,
       {1, 1},
       5,
       {{1, {0}}, {2, {0, 1}}, {2, {0, 1, 2}}, {2, {0, 1, 2, 3}}, {2, {0, 1, 2, 3, 4}}, {1, {1}}}},
      // The short ranking backs {a} but not {a, b}.
      {"short ranking", {{0}, {0, 1}}, {1, 1}, 2, {{2, {0}}, {1, {0, 1}}}},
      // Zero and negative supports are not recorded; a later voter of
      // positive weight does not make the set count twice.
      {"signed weights", {{0, 1}, {1, 0}, {0}, {2}}, {-1, 0.5, 2, 0}, 3, {{1, {0}}, {0.5, {1}}}},
      {"no voters", {}, {}, 3, {}},
      {"empty rankings", {{}, {}}, {1, 1}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = as_sets(c.rankings, find_solid_coalitions(c.rankings, c.weights, c.n));
    expect_same(c.expected, found);
    expect_same(reference::find_solid_coalitions(c.rankings, c.weights), found);
  }
}

TEST(SolidCoalitionRefinement, ElectsByScoreWithTiesToTheEarlierRecord) {
  struct Case {
    const char* name;
    std::vector<Ranking> rankings;
    std::vector<double> weights;
    std::uint32_t n;
    double committee_size;
    Indices expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"four, 2 seats", four, {1, 1, 1}, 4, 2, {0, 1}},
      {"four, 2 seats, third voter 1.5", four, {1, 1, 1.5}, 4, 2, {0, 2}},
      {"four, 4 seats", four, {1, 1, 1}, 4, 4, {0, 1, 2, 3}},
      {"four, 6 seats", four, {1, 1, 1}, 4, 6, {0, 1, 2, 3}},
      {"four, 2.9 seats", four, {1, 1, 1}, 4, 2.9, {0, 1}},
      {"four, 0 seats", four, {1, 1, 1}, 4, 0, {}},
      {"four, -0.0 seats", four, {1, 1, 1}, 4, -0.0, {}},
      {"four, infinite seats", four, {1, 1, 1}, 4, inf, {0, 1, 2, 3}},
      {"four, 2^64 seats", four, {1, 1, 1}, 4, 18446744073709551616.0, {0, 1, 2, 3}},
      {"five, 1 seat", five, {1, 1}, 5, 1, {0}},
      {"no candidates", {{}, {}}, {1, 1}, 0, 3, {}},
      {"one candidate, no voters", {}, {}, 1, 1, {0}},
      // Nothing to narrow to: the lowest unelected candidates take the seats.
      {"no voters", {}, {}, 3, 2, {0, 1}},
      {"all weights zero", {{2, 1, 0}}, {0}, 3, 2, {0, 1}},
      // Once {a} is wholly elected no record qualifies inside all candidates.
      {"only {a} backed", {{0}}, {1}, 3, 3, {0, 1, 2}},
      // {c} and {a, c} cancel out to zero support, so T = {a, b, c} has no
      // record inside it: its lowest unelected member is elected, not the
      // voter's favourite c.
      {"stuck inside a record", {{2, 0, 1}, {2, 0}}, {1, -1}, 4, 3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Indices elected = elect(c.rankings, c.weights, c.n, c.committee_size);
    EXPECT_EQ(c.expected, elected);
    const auto seats = seat_count(c.committee_size, c.n);
    EXPECT_EQ(reference::refine_committee(reference::find_solid_coalitions(c.rankings, c.weights),
                                          c.n, seats),
              elected);
  }
}

TEST(SolidCoalitionRefinement, SeatCountTruncatesAndCapsAtTheCandidates) {
  EXPECT_EQ(seat_count(2.9, 4), 2U);
  EXPECT_EQ(seat_count(3.999, 4), 3U);
  EXPECT_EQ(seat_count(4.0, 4), 4U);
  EXPECT_EQ(seat_count(1e300, 7), 7U);
  EXPECT_EQ(seat_count(0.5, 0), 0U);
  EXPECT_EQ(seat_count(-0.0, 4), 0U);
}

TEST(SolidCoalitionRefinement, NegativeOrNanCommitteeSizeIsRefused) {
  const struct {
    double size;
    const char* shown;
  } cases[] = {{-1.0, "-1"}, {-0.5, "-0.5"}, {std::nan(""), "nan"}};
  for (const auto& c : cases) {
    try {
      seat_count(c.size, 3);
      ADD_FAILURE() << c.shown << " accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string("Committee size must be a non-negative number, got ") + c.shown,
                e.what());
    }
  }
}

// Random elections, small enough for the step-by-step search: the records,
// their supports (bit for bit) and the committees must agree.
TEST(SolidCoalitionRefinement, MatchesTheStepByStepRuleOnRandomElections) {
  std::mt19937_64 rng(20240611);
  const double weight_pool[] = {1, 1, 1, 2, 0.5, 0, -1, 0.1, 0.7, 1e-300};
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    // A small pool of orders makes many voters share their top sets.
    const std::size_t orders = 1 + rng() % 4;
    const bool complete = rng() % 3 == 0;
    RankedInput in =
        random_rankings(rng, {.most_candidates = 8,
                              .most_voters = 12,
                              .weights = {std::begin(weight_pool), std::end(weight_pool)},
                              .orders = orders,
                              .complete = complete});
    for (double& w : in.weights) {
      if (rng() % 4 == 0) w = std::uniform_real_distribution<double>(-0.5, 2.0)(rng);
    }
    const std::uint32_t n = in.candidates;
    const std::vector<Ranking>& rankings = in.rankings;
    const std::vector<double>& weights = in.weights;
    const auto found = find_solid_coalitions(rankings, weights, n);
    const auto expected = reference::find_solid_coalitions(rankings, weights);
    expect_same(expected, as_sets(rankings, found));
    // Keys that make different sets hash alike ({0, 3} and {1, 2} under
    // c -> c, everything under zero keys) must not merge them.
    std::vector<std::uint64_t> keys(n, 0);
    expect_same(expected, as_sets(rankings, find_solid_coalitions(rankings, weights, keys)));
    for (std::uint32_t c = 0; c < n; ++c) keys[c] = c;
    expect_same(expected, as_sets(rankings, find_solid_coalitions(rankings, weights, keys)));
    for (std::uint64_t seats = 0; seats <= n; ++seats) {
      ASSERT_EQ(reference::refine_committee(expected, n, seats),
                refine_committee(rankings, found, n, seats))
          << "seats " << seats;
    }
  }
}

}  // namespace
}  // namespace tarnwick
