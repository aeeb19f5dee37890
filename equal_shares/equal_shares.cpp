// Method of Equal Shares with cardinal utilities, and its add-one completion.
//
// Reference: D. Peters, G. Pierczyński, P. Skowron. Proportional participatory
// budgeting with additive utilities. NeurIPS 2021.
//
// Names are mapped to dense indices once per call, so the passes (and, for the
// completion, every rerun) work on flat arrays and never hash a string. Every
// floating-point operation that can decide a result is done in the same order
// as the rule's steps.

#include "equal_shares/equal_shares.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "equal_shares/equal_shares_detail.hpp"
#include "equal_shares/key_order.hpp"

namespace tarnwick {
namespace {

constexpr std::uint32_t not_a_candidate = std::numeric_limits<std::uint32_t>::max();

// One election in dense form. Candidates are the projects that can enter the
// contest (positive cost, at least one approver), in the order of `projects`.
struct Election {
  std::vector<std::uint32_t> listed;         // dense id of each entry of `voters`
  std::size_t voter_ids = 0;                 // listed names plus approvers outside `voters`
  std::vector<const std::string*> names;     // per candidate
  std::vector<double> costs;                 // per candidate
  std::vector<std::int64_t> total_utilities; // per candidate
  std::vector<std::size_t> first_pair;       // per candidate, into the pair arrays; one extra
  std::vector<std::uint32_t> pair_voter;     // approvals of all candidates, in their order
  std::vector<std::int64_t> pair_utility;
  // Per entry of `projects`: its cost and its candidate (or not_a_candidate).
  std::vector<double> project_costs;
  std::vector<std::uint32_t> project_candidate;

  std::size_t candidate_count() const { return costs.size(); }
};

// Voter names to dense ids, in order of first appearance. Open addressing over
// one flat array of 32-byte slots, with names of up to 16 bytes held in the
// slot itself: a lookup then reads one cache line (a node-based map costs
// several cache misses per lookup, and these lookups dominate a call on large
// elections). Longer names are borrowed from the arguments, which outlive it.
class VoterIds {
 public:
  explicit VoterIds(std::size_t expected)
      : slots_(std::bit_ceil(std::max<std::size_t>(16, 2 * expected))) {}

  static std::uint64_t hash_of(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // Starts loading the slot where a lookup of this hash begins.
  void prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
  }

  // Interns name_at(0 .. count-1) in order, handing each id to take(i, id).
  // Hashes a batch ahead and prefetches its slots, so that the table's cache
  // misses overlap instead of coming one after another.
  template <class NameAt, class Take>
  void intern_all(std::size_t count, NameAt name_at, Take take) {
    constexpr std::size_t batch = 16;
    std::uint64_t hashes[batch];
    for (std::size_t first = 0; first < count; first += batch) {
      const std::size_t size = std::min(batch, count - first);
      for (std::size_t k = 0; k < size; ++k) {
        hashes[k] = hash_of(name_at(first + k));
        prefetch(hashes[k]);
      }
      for (std::size_t k = 0; k < size; ++k) {
        take(first + k, intern(name_at(first + k), hashes[k]));
      }
    }
  }

  std::uint32_t intern(std::string_view name, std::uint64_t hash) {
    if (2 * (size_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.kind == Slot::empty) {
        slot.hash = hash;
        slot.id = static_cast<std::uint32_t>(size_++);
        if (name.size() <= sizeof slot.text) {
          slot.kind = static_cast<std::uint32_t>(name.size());
          std::copy(name.begin(), name.end(), slot.text);
        } else {
          slot.kind = Slot::borrowed;
          const char* data = name.data();
          const std::size_t size = name.size();
          std::memcpy(slot.text, &data, sizeof data);
          std::memcpy(slot.text + sizeof data, &size, sizeof size);
        }
        return slot.id;
      }
      if (slot.hash == hash && slot.name() == name) return slot.id;
    }
  }

  std::size_t size() const { return size_; }

 private:
  struct Slot {
    static constexpr std::uint32_t empty = 0xFFFFFFFF;
    static constexpr std::uint32_t borrowed = 0xFFFFFFFE;
    std::uint64_t hash = 0;
    std::uint32_t id = 0;
    std::uint32_t kind = empty;  // the length of a name held in text, or a tag
    char text[16] = {};          // the name, or a pointer and a length

    std::string_view name() const {
      if (kind != borrowed) return {text, kind};
      const char* data;
      std::size_t size;
      std::memcpy(&data, text, sizeof data);
      std::memcpy(&size, text + sizeof data, sizeof size);
      return {data, size};
    }
  };
  static_assert(sizeof(Slot) == 32);

  void grow() {
    std::vector<Slot> old(2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.kind == Slot::empty) continue;
      std::size_t i = slot.hash & mask;
      while (slots_[i].kind != Slot::empty) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// Makes every lookup that can fail, in the order of `projects` and, per
// project, cost, then approvals, then total utility.
Election build_election(const NameList& voters, const NameList& projects, const CostMap& cost,
                        const ApprovalMap& approvals, const TotalUtilityMap& total_utility) {
  Election e;
  VoterIds voter_id(voters.size());
  e.listed.reserve(voters.size());
  voter_id.intern_all(
      voters.size(), [&](std::size_t i) -> std::string_view { return voters[i]; },
      [&](std::size_t, std::uint32_t id) { e.listed.push_back(id); });

  std::unordered_map<std::string_view, std::uint32_t> candidate_of;
  e.project_costs.reserve(projects.size());
  e.project_candidate.reserve(projects.size());
  e.first_pair.push_back(0);
  for (const auto& p : projects) {
    const double c = cost.at(p);
    e.project_costs.push_back(c);
    if (auto seen = candidate_of.find(p); seen != candidate_of.end()) {
      e.project_candidate.push_back(seen->second);  // a repeated name is one project
      continue;
    }
    std::uint32_t id = not_a_candidate;
    if (c > 0) {
      const auto& pairs = approvals.at(p);
      if (!pairs.empty()) {
        const std::int64_t total = total_utility.at(p);
        id = static_cast<std::uint32_t>(e.costs.size());
        e.names.push_back(&p);
        e.costs.push_back(c);
        e.total_utilities.push_back(total);
        voter_id.intern_all(
            pairs.size(), [&](std::size_t i) -> std::string_view { return pairs[i].first; },
            [&](std::size_t i, std::uint32_t voter) {
              e.pair_voter.push_back(voter);
              e.pair_utility.push_back(pairs[i].second);
            });
        e.first_pair.push_back(e.pair_voter.size());
      }
    }
    candidate_of.emplace(p, id);
    e.project_candidate.push_back(id);
  }
  e.voter_ids = voter_id.size();
  return e;
}

// Truncation toward zero. An effective vote count outside the int64 range (or
// NaN) has no meaningful stored count; it gets INT64_MIN, the value that
// x86-64's truncating conversion yields, so it is never scanned again.
std::int64_t truncated_count(double count) {
  if (count >= -0x1p63 && count < 0x1p63) return static_cast<std::int64_t>(count);
  return std::numeric_limits<std::int64_t>::min();
}

// Maps a double to an unsigned key with the same order, -0.0 folded into +0.0
// and NaN above everything, so sorting on it is a strict weak ordering
// whatever the money and utilities are.
std::uint64_t order_key(double q) {
  if (std::isnan(q)) return std::numeric_limits<std::uint64_t>::max();
  if (q == 0.0) q = 0.0;
  const auto bits = std::bit_cast<std::uint64_t>(q);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) ? ~bits : (bits | sign);
}

// Scratch space of one run, kept across the reruns of the completion.
struct Workspace {
  std::vector<double> money;
  std::vector<std::int64_t> stored;
  std::vector<std::uint32_t> remaining;
  std::vector<std::uint32_t> scan;
  std::vector<char> leaving;
  std::vector<std::uint32_t> tied;
  std::vector<std::uint64_t> queue;        // per approver of the project walked: its key
  std::vector<std::uint32_t> walk_order;  // the approvers' positions in walking order
  KeyOrder sorter;
};

// Least cost, then greatest total utility, then the earliest in the tied list.
std::uint32_t break_ties(const std::vector<std::uint32_t>& tied, const Election& e) {
  double least_cost = e.costs[tied.front()];
  for (auto c : tied) least_cost = std::min(least_cost, e.costs[c]);
  bool any = false;
  std::int64_t most_utility = 0;
  for (auto c : tied) {
    if (e.costs[c] != least_cost) continue;
    if (!any || e.total_utilities[c] > most_utility) most_utility = e.total_utilities[c];
    any = true;
  }
  for (auto c : tied) {
    if (e.costs[c] == least_cost && e.total_utilities[c] == most_utility) return c;
  }
  return tied.front();  // unreachable: costs in contest are positive, never NaN
}

// Funded candidates, in order of funding, for a total budget.
std::vector<std::uint32_t> run(const Election& e, double budget, Workspace& w) {
  const std::size_t candidates = e.candidate_count();
  w.money.assign(e.voter_ids, 0.0);  // approvers outside `voters` have nothing
  // n counts the entries of `voters`, a repeated name each time.
  const double share = budget / static_cast<double>(e.listed.size());
  for (auto v : e.listed) w.money[v] = share;
  w.stored.assign(e.total_utilities.begin(), e.total_utilities.end());
  w.remaining.resize(candidates);
  for (std::uint32_t c = 0; c < candidates; ++c) w.remaining[c] = c;
  w.leaving.assign(candidates, 0);

  std::vector<std::uint32_t> funded;
  while (!w.remaining.empty()) {
    // Greatest stored count first; equal counts in the order of `projects`.
    w.scan = w.remaining;
    std::sort(w.scan.begin(), w.scan.end(), [&](std::uint32_t a, std::uint32_t b) {
      return w.stored[a] != w.stored[b] ? w.stored[a] > w.stored[b] : a < b;
    });
    double best = 0.0;
    w.tied.clear();
    bool any_unaffordable = false;

    for (auto c : w.scan) {
      // Stored counts bound the effective counts from above (for sane input),
      // so nothing later in the scan can beat the best.
      if (best > static_cast<double>(w.stored[c])) break;
      const std::size_t begin = e.first_pair[c], end = e.first_pair[c + 1];
      const double cost = e.costs[c];
      double behind = 0.0;
      for (std::size_t k = begin; k < end; ++k) behind += w.money[e.pair_voter[k]];
      if (cost > behind) {
        w.leaving[c] = 1;
        any_unaffordable = true;
        continue;
      }
      // Approvers by increasing money per unit of utility, equal quotients in
      // approval order. The walk often passes most of them before one can pay
      // its share, so they are all ordered, in time linear in their number
      // for the few distinct quotients there usually are.
      w.queue.clear();
      for (std::size_t k = begin; k < end; ++k) {
        const double q = w.money[e.pair_voter[k]] / static_cast<double>(e.pair_utility[k]);
        w.queue.push_back(order_key(q));
      }
      w.sorter.order(w.queue, w.walk_order);

      double remaining_utility = static_cast<double>(e.total_utilities[c]);
      double paid = 0.0;
      for (const std::uint32_t position : w.walk_order) {
        const std::size_t k = begin + position;
        const double money = w.money[e.pair_voter[k]];
        const double utility = static_cast<double>(e.pair_utility[k]);
        const double price = (cost - paid) / remaining_utility;
        if (utility * price > money) {  // pays all it has; the rest share the remainder
          paid += money;
          remaining_utility -= utility;
          continue;
        }
        const double count = cost / price;
        w.stored[c] = truncated_count(count);
        if (count > best) {
          w.tied.assign(1, c);
          best = count;
        } else if (count == best) {
          w.tied.push_back(c);
        }
        break;
      }
    }

    if (any_unaffordable) {
      std::erase_if(w.remaining, [&](std::uint32_t c) { return w.leaving[c] != 0; });
    }
    if (w.tied.empty()) break;
    const std::uint32_t winner = break_ties(w.tied, e);
    funded.push_back(winner);
    std::erase(w.remaining, winner);

    const double price = e.costs[winner] / best;
    for (std::size_t k = e.first_pair[winner]; k < e.first_pair[winner + 1]; ++k) {
      double& money = w.money[e.pair_voter[k]];
      const double payment = std::min(money, static_cast<double>(e.pair_utility[k]) * price);
      money -= payment;
    }
  }
  return funded;
}

NameList names_of(const Election& e, const std::vector<std::uint32_t>& funded) {
  NameList names;
  names.reserve(funded.size());
  for (auto c : funded) names.push_back(*e.names[c]);
  return names;
}

double total_cost(const Election& e, const std::vector<std::uint32_t>& funded) {
  double spent = 0.0;
  for (auto c : funded) spent += e.costs[c];
  return spent;
}

// Candidates that some run could fund. An approver only ever has money when it
// is in `voters` or when a negative utility lets a payment raise its money;
// a candidate without such an approver, or with a negative total utility
// (never examined: its stored count stays below the starting best of 0), is
// never funded at any budget.
std::vector<char> ever_fundable(const Election& e) {
  std::vector<char> can_hold_money(e.voter_ids, 0);
  for (auto v : e.listed) can_hold_money[v] = 1;
  for (std::size_t k = 0; k < e.pair_voter.size(); ++k) {
    if (e.pair_utility[k] < 0) can_hold_money[e.pair_voter[k]] = 1;
  }
  std::vector<char> fundable(e.candidate_count(), 0);
  for (std::size_t c = 0; c < e.candidate_count(); ++c) {
    if (e.total_utilities[c] < 0) continue;
    for (std::size_t k = e.first_pair[c]; k < e.first_pair[c + 1]; ++k) {
      if (can_hold_money[e.pair_voter[k]]) {
        fundable[c] = 1;
        break;
      }
    }
  }
  return fundable;
}

}  // namespace

NameList equal_shares_utils(const NameList& voters, const NameList& projects, const CostMap& cost,
                            const ApprovalMap& approvals, const TotalUtilityMap& total_utility,
                            double budget) {
  const Election e = build_election(voters, projects, cost, approvals, total_utility);
  Workspace w;
  return names_of(e, run(e, budget, w));
}

Add1Outcome equal_shares_add1_counted(const NameList& voters, const NameList& projects,
                                      const CostMap& cost, const ApprovalMap& approvals,
                                      const TotalUtilityMap& total_utility, double budget) {
  const Election e = build_election(voters, projects, cost, approvals, total_utility);
  Workspace w;
  std::vector<std::uint32_t> current = run(e, budget, w);
  Add1Outcome outcome;
  // Nobody holds money without voters, so every run funds nothing.
  if (e.listed.empty()) return outcome;

  const double n = static_cast<double>(e.listed.size());
  // The whole per-voter budget, truncated toward zero in double precision (no
  // 32-bit overflow for large budgets per voter).
  double virtual_budget = n * std::trunc(budget / n);
  double spent = total_cost(e, current);

  // Stops beyond the rule's own two, each taken only where the rule would
  // otherwise raise forever (so they never change a result it returns):
  //  - every candidate that any run could fund is already funded: later
  //    outcomes can only be subsets of it, all of which fit and all of which
  //    leave the same never-fundable project fitting;
  //  - the virtual budget no longer grows when raised (or is NaN): every later
  //    run repeats the outcome just accepted;
  //  - each voter's share reaches twice the total cost of all fundable
  //    candidates: with positive utilities, matching total utilities and
  //    positive finite costs every fundable candidate is then affordable at
  //    every pass, so the run funds all of them and the first stop holds; for
  //    inconsistent input (infinite costs left out of the total) it bounds
  //    the work.
  const std::vector<char> fundable = ever_fundable(e);
  std::size_t fundable_count = 0;
  double fundable_cost = 0.0;
  for (std::size_t c = 0; c < fundable.size(); ++c) {
    if (fundable[c]) {
      ++fundable_count;
      if (std::isfinite(e.costs[c])) fundable_cost += e.costs[c];
    }
  }
  std::vector<char> in_outcome(e.candidate_count(), 0);

  for (;;) {
    std::fill(in_outcome.begin(), in_outcome.end(), 0);
    std::size_t fundable_funded = 0;
    for (auto c : current) {
      in_outcome[c] = 1;
      fundable_funded += fundable[c] ? 1 : 0;
    }
    bool something_fits = false;
    for (std::size_t i = 0; i < e.project_costs.size(); ++i) {
      const std::uint32_t c = e.project_candidate[i];
      if (c != not_a_candidate && in_outcome[c]) continue;
      if (budget >= spent + e.project_costs[i]) {
        something_fits = true;
        break;
      }
    }
    if (!something_fits || fundable_funded == fundable_count) break;

    virtual_budget += n;
    std::vector<std::uint32_t> next = run(e, virtual_budget, w);
    ++outcome.raises;
    const double next_spent = total_cost(e, next);
    if (!(budget >= next_spent)) break;
    current = std::move(next);
    spent = next_spent;
    if (std::isnan(virtual_budget) || virtual_budget + n == virtual_budget) break;
    if (!(virtual_budget / n < 2.0 * fundable_cost)) break;
  }
  outcome.funded = names_of(e, current);
  return outcome;
}

NameList equal_shares_add1(const NameList& voters, const NameList& projects, const CostMap& cost,
                           const ApprovalMap& approvals, const TotalUtilityMap& total_utility,
                           double budget) {
  return equal_shares_add1_counted(voters, projects, cost, approvals, total_utility, budget)
      .funded;
}

}  // namespace tarnwick
