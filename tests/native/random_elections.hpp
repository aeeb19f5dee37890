// Random elections for the native tests, shared by the suites: the six
// arguments of equal shares, and weighted rankings for the committee rules.
// Each generator draws from the seeded engine it is given, so that every run
// sees the same elections.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "equal_shares/equal_shares_utils.hpp"
#include "instance/instance.hpp"

namespace tarnwick {

// The six arguments of equal_shares_utils and equal_shares_add1.
struct ElectionInput {
  NameList voters, projects;
  CostMap cost;
  ApprovalMap approvals;
  TotalUtilityMap total_utility;
  double budget = 0.0;
};

// Small elections with duplicate names, outsiders among the approvers,
// non-positive costs, empty approval lists, negative utilities and mismatched
// total utilities.
inline ElectionInput random_election(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ElectionInput e;
  const int voters = pick(1, 7);
  for (int v = 0; v < voters; ++v) e.voters.push_back("v" + std::to_string(pick(0, voters)));
  const int projects = pick(0, 7);
  for (int p = 0; p < projects; ++p) {
    const std::string name = "p" + std::to_string(pick(0, projects));
    e.projects.push_back(name);
    e.cost[name] = pick(0, 9) == 0 ? -1.0 : pick(0, 12);
    auto& pairs = e.approvals[name];
    pairs.clear();
    std::int64_t total = 0;
    for (int k = pick(0, 5); k > 0; --k) {
      const std::int64_t u = pick(0, 5) == 0 ? -pick(1, 2) : pick(1, 4);  // some negative
      pairs.emplace_back("v" + std::to_string(pick(0, voters + 1)), u);
      total += u;
    }
    e.total_utility[name] = pick(0, 6) == 0 ? total + pick(-1, 2) : total;
  }
  e.budget = pick(0, 40);
  return e;
}

// Elections that make the bounds work hard: blocs of identical ballots (voters
// of one class), equal costs and equal approval counts (exact ties), utilities
// of 1, small integers or each project's cost (as Pabulib files are often
// read), costs near the voters' shares, and approvers outside `voters`.
inline ElectionInput blocky_election(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  ElectionInput in;
  const auto blocs = static_cast<std::size_t>(pick(1, 6));  // drawn first, as always
  const int project_count = pick(1, 9);
  const auto projects = static_cast<std::size_t>(project_count);
  enum { unit, small, cost_sized } const utilities = static_cast<decltype(unit)>(pick(0, 2));
  const double unit_cost = pick(1, 4) * 10.0;
  std::vector<std::vector<std::int64_t>> ballot(blocs, std::vector<std::int64_t>(projects, 0));
  for (auto& b : ballot)
    for (auto& u : b) u = pick(0, 2) == 0 ? 0 : (utilities == small ? pick(1, 3) : 1);
  for (std::size_t p = 0; p < projects; ++p) {
    const std::string name = "p" + std::to_string(p);
    in.projects.push_back(name);
    in.cost[name] = pick(0, 2) == 0 ? unit_cost : unit_cost * pick(1, 30) / 7.0;
    in.approvals[name] = {};
    in.total_utility[name] = 0;
  }
  int voter = 0;
  for (std::size_t b = 0; b < blocs; ++b) {
    for (int copies = pick(1, 6); copies > 0; --copies, ++voter) {
      const std::string name = "v" + std::to_string(voter);
      in.voters.push_back(name);
      for (std::size_t p = 0; p < projects; ++p) {
        if (ballot[b][p] == 0) continue;
        const std::string project = "p" + std::to_string(p);
        const std::int64_t utility = utilities == cost_sized
                                         ? static_cast<std::int64_t>(in.cost[project]) + 1
                                         : ballot[b][p];
        in.approvals[project].emplace_back(name, utility);
        in.total_utility[project] += utility;
      }
    }
  }
  if (pick(0, 3) == 0) {  // an approver outside `voters`
    const std::string project = "p" + std::to_string(pick(0, project_count - 1));
    in.approvals[project].emplace_back("outsider", 1);
    in.total_utility[project] += 1;
  }
  in.budget = pick(0, 3) == 0 ? pick(0, 9) : unit_cost * pick(1, 3 * project_count);
  return in;
}

// Elections of many distinct ballots, where the walks have approvers of many
// quotients that swap order and flip between paying all and paying a share
// within a block: voters approve each project with its own probability, a
// third copy an earlier ballot.
inline ElectionInput ballot_election(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
  ElectionInput in;
  const int voters = pick(30, 300), projects = pick(4, 14);
  enum { unit, small, cost_sized } const utilities = static_cast<decltype(unit)>(pick(0, 2));
  std::vector<double> popularity;
  double total_cost = 0.0;
  for (int p = 0; p < projects; ++p) {
    const std::string name = "p" + std::to_string(p);
    in.projects.push_back(name);
    in.cost[name] = pick(10, 400) * 5000.0;  // raises small against the shares, as in cities
    total_cost += in.cost[name];
    in.approvals[name] = {};
    in.total_utility[name] = 0;
    popularity.push_back(0.05 + 0.6 * chance());
  }
  std::vector<std::vector<int>> ballots;
  for (int v = 0; v < voters; ++v) {
    const std::string name = "v" + std::to_string(v);
    in.voters.push_back(name);
    std::vector<int> ballot(static_cast<std::size_t>(projects), 0);
    if (!ballots.empty() && chance() < 0.33) {
      ballot = ballots[static_cast<std::size_t>(pick(0, static_cast<int>(ballots.size()) - 1))];
    } else {
      for (std::size_t p = 0; p < ballot.size(); ++p) {
        if (chance() < popularity[p]) ballot[p] = utilities == small ? pick(1, 4) : 1;
      }
    }
    ballots.push_back(ballot);
    for (std::size_t p = 0; p < ballot.size(); ++p) {
      if (ballot[p] == 0) continue;
      const std::string project = "p" + std::to_string(p);
      const std::int64_t utility =
          utilities == cost_sized ? static_cast<std::int64_t>(in.cost[project]) : ballot[p];
      in.approvals[project].emplace_back(name, utility);
      in.total_utility[project] += utility;
    }
  }
  in.budget = std::floor(total_cost * (0.15 + 0.5 * chance()));
  return in;
}

// Weighted rankings, as the committee rules read them.
struct RankedInput {
  std::uint32_t candidates = 0;
  std::vector<Ranking> rankings;  // one per voter
  std::vector<double> weights;    // one per voter
};

// How random_rankings draws. Up to `most_candidates` candidates and
// `most_voters` voters; each ranking is a random order cut to a random
// length (the whole order when `complete`). With `orders` > 0 the rankings
// come from that many shared orders, half of them with two candidates
// swapped, so that voters share their top sets. Weights are drawn from
// `weights`, whose repeats set their odds.
struct RankedShape {
  std::uint32_t most_candidates = 7;
  std::size_t most_voters = 10;
  std::vector<double> weights = {1.0};
  std::size_t orders = 0;
  bool complete = false;
};

template <class Engine>
RankedInput random_rankings(Engine& rng, const RankedShape& shape) {
  RankedInput in;
  const auto n = static_cast<std::uint32_t>(rng() % (shape.most_candidates + 1));
  const auto m = static_cast<std::size_t>(rng() % (shape.most_voters + 1));
  in.candidates = n;
  const auto shuffled = [&] {
    Ranking order(n);
    for (std::uint32_t c = 0; c < n; ++c) order[c] = c;
    std::shuffle(order.begin(), order.end(), rng);
    return order;
  };
  std::vector<Ranking> shared(shape.orders);
  for (Ranking& order : shared) order = shuffled();
  for (std::size_t v = 0; v < m; ++v) {
    Ranking r = shared.empty() ? shuffled() : shared[rng() % shared.size()];
    if (!shared.empty() && rng() % 2 == 0 && n >= 2) std::swap(r[rng() % n], r[rng() % n]);
    if (!shape.complete) r.resize(n == 0 ? 0 : rng() % (n + 1));
    in.rankings.push_back(std::move(r));
    in.weights.push_back(shape.weights[rng() % shape.weights.size()]);
  }
  return in;
}

}  // namespace tarnwick
