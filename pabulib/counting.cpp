#include "pabulib/counting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarnwick::pabulib {
namespace {

__extension__ typedef __int128 Wide;  // sums that cannot overflow

std::vector<std::int64_t> cost_weights(const PbFile& f) {
  std::vector<std::int64_t> weight;
  weight.reserve(f.costs.size());
  for (std::size_t j = 0; j < f.costs.size(); ++j) {
    const double c = f.costs[j];
    // Whole, and within 64-bit: -2^63 <= c < 2^63 is exact in a double.
    if (c != std::trunc(c) || std::fabs(c) >= 9223372036854775808.0) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", c);
      throw ReadError(f.projects.lines[j], ErrorKind::whole_cost,
                      "--utility cost needs whole costs, and project " + f.project_ids[j] +
                          " costs " + shown +
                          "; scale the costs (to cents, say) rather than round them");
    }
    weight.push_back(static_cast<std::int64_t>(c));
  }
  return weight;
}

__extension__ typedef unsigned __int128 UnsignedWide;

// A number of 0 or more with thousands separators, as Python's f"{n:,}" writes it.
std::string grouped(UnsignedWide u) {
  std::string digits;
  int count = 0;
  do {
    if (count > 0 && count % 3 == 0) digits.push_back(',');
    digits.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
    u /= 10;
    ++count;
  } while (u != 0);
  return {digits.rbegin(), digits.rend()};
}

}  // namespace

Utilities utilities_of(const PbFile& f, Utility utility, const Cancellation& cancel) {
  if (utility == Utility::points && !f.points_ballots()) {
    if (f.vote_type == VoteType::ordinal) {
      const MetaEntry* type = f.meta_entry("vote_type");
      throw ReadError(type ? type->line : 0, ErrorKind::ordinal,
                      "ordinal ballots rank projects, and these give no points: --utility unit "
                      "counts every ranked project as approved (or --utility cost gives each "
                      "its cost)");
    }
    throw std::invalid_argument("points utilities need ballots with points");
  }
  const std::vector<std::int64_t> weight =
      utility == Utility::cost ? cost_weights(f) : std::vector<std::int64_t>();
  // Scoring ballots give default_score to every project they leave out.
  const std::int64_t fill = utility == Utility::points ? f.default_score : 0;
  const std::size_t m = f.project_ids.size(), n = f.voter_count();
  constexpr std::size_t chunk = 1 << 16;

  // Each voter gives a project at most one utility: its first listing makes
  // the pair, a later one adds its points (or, counting units or costs,
  // changes nothing).
  Utilities u;
  u.first.assign(m + 1, 0);
  if (fill != 0) {
    for (std::size_t j = 0; j < m; ++j) u.first[j + 1] = n;
  } else {
    for (std::size_t j = 0; j < m; ++j) u.first[j + 1] = f.summary.ballots_listing[j];
  }
  std::partial_sum(u.first.begin(), u.first.end(), u.first.begin());
  u.voter.resize(u.first[m]);
  u.utility.resize(u.first[m]);
  std::vector<std::size_t> next(u.first.begin(), u.first.end() - 1);
  std::vector<std::size_t> last(m, 0);  // the last voter (from 1) that gave each project
  // Points add up, in 128 bits: Python's integers never overflow, and a total
  // beyond 64-bit is refused at its project's line, as there. Units and costs
  // are given once per pair, so they go straight into the utilities, sparing
  // sixteen fresh bytes a pair.
  const bool points = utility == Utility::points;
  std::vector<Wide> sum(points ? u.first[m] : 0, 0);
  for (std::size_t v = 0; v < n; ++v) {
    if (v % chunk == 0) cancel.poll();
    for (std::size_t i = f.ballot_begin[v]; i < f.ballot_begin[v + 1]; ++i) {
      const std::uint32_t j = f.ballot_project[i];
      if (last[j] != v + 1) {
        last[j] = v + 1;
        u.voter[next[j]] = static_cast<std::uint32_t>(v);
        if (points) {
          sum[next[j]] = f.ballot_points[i];
        } else {
          u.utility[next[j]] = utility == Utility::cost ? weight[j] : 1;
        }
        ++next[j];
      } else if (points) {
        sum[next[j] - 1] += f.ballot_points[i];
      }
    }
    if (fill != 0) {
      for (std::size_t j = 0; j < m; ++j) {
        if (last[j] == v + 1) continue;
        u.voter[next[j]] = static_cast<std::uint32_t>(v);
        sum[next[j]++] = fill;
      }
    }
  }
  u.total.assign(m, 0);
  for (std::size_t j = 0; j < m; ++j) {
    Wide total = 0;
    for (std::size_t k = u.first[j]; k < u.first[j + 1]; ++k) {
      total += points ? sum[k] : Wide{u.utility[k]};
    }
    if (total > INT64_MAX) {
      throw ReadError(f.projects.lines[j], ErrorKind::range,
                      "the utilities of project " + f.project_ids[j] + " add up to " +
                          grouped(static_cast<UnsignedWide>(total)) + ", more than the " +
                          grouped(INT64_MAX) + " the rules can take");
    }
    u.total[j] = static_cast<std::int64_t>(total);
  }
  // Below the total's bound each utility fits (none is negative once the
  // checks have let the file through), so narrowing loses nothing.
  for (std::size_t k = 0; k < sum.size(); ++k) u.utility[k] = static_cast<std::int64_t>(sum[k]);
  return u;
}

Election election_of(const PbFile& f, Utility utility, const Cancellation& cancel,
                     std::vector<std::int64_t>* totals) {
  Utilities u = utilities_of(f, utility, cancel);
  if (totals != nullptr) *totals = u.total;
  const std::size_t n = f.voter_count();
  if (n > 0) dense_id(n - 1, voter_id_count, "distinct voter names");
  Election e;
  e.listed.resize(n);
  std::iota(e.listed.begin(), e.listed.end(), std::uint32_t{0});
  e.voter_ids = n;
  e.first_pair.push_back(0);
  const std::size_t m = f.project_ids.size();
  e.project_costs = f.costs;
  e.project_candidate.reserve(m);
  for (std::size_t j = 0; j < m; ++j) {
    std::uint32_t id = not_a_candidate;
    const std::size_t begin = u.first[j], end = u.first[j + 1];
    if (f.costs[j] > 0 && end > begin) {
      id = dense_id(e.costs.size(), candidate_id_count, "candidate projects");
      dense_id(end - begin - 1, voter_id_count, "approvals of one project");
      e.names.push_back(&f.project_ids[j]);
      e.costs.push_back(f.costs[j]);
      e.total_utilities.push_back(u.total[j]);
      // The candidates' pairs, moved forward over the others' in place: the
      // pair arrays become the election's without a second copy.
      const std::size_t at = e.first_pair.back();
      std::copy(u.voter.begin() + static_cast<std::ptrdiff_t>(begin),
                u.voter.begin() + static_cast<std::ptrdiff_t>(end),
                u.voter.begin() + static_cast<std::ptrdiff_t>(at));
      std::copy(u.utility.begin() + static_cast<std::ptrdiff_t>(begin),
                u.utility.begin() + static_cast<std::ptrdiff_t>(end),
                u.utility.begin() + static_cast<std::ptrdiff_t>(at));
      e.first_pair.push_back(at + (end - begin));
    }
    e.project_candidate.push_back(id);
  }
  u.voter.resize(e.first_pair.back());
  u.utility.resize(e.first_pair.back());
  e.pair_voter = std::move(u.voter);
  e.pair_utility = std::move(u.utility);
  return e;
}

Arguments arguments_of(const PbFile& f, Utility utility) {
  const Utilities u = utilities_of(f, utility);
  Arguments a;
  a.voters.reserve(f.voter_count());
  for (std::size_t v = 0; v < f.voter_count(); ++v) a.voters.emplace_back(f.voter_id(v));
  a.projects = f.project_ids;
  for (std::size_t j = 0; j < f.project_ids.size(); ++j) {
    const std::string& p = f.project_ids[j];
    a.cost[p] = f.costs[j];
    auto& pairs = a.approvals[p];
    pairs.reserve(u.first[j + 1] - u.first[j]);
    for (std::size_t k = u.first[j]; k < u.first[j + 1]; ++k) {
      pairs.emplace_back(a.voters[u.voter[k]], u.utility[k]);
    }
    a.total_utility[p] = u.total[j];
  }
  a.budget = f.budget;
  return a;
}

}  // namespace tarnwick::pabulib
