// Bounds over a block of budgets.
//
// Every rounded operation the rule makes is monotone in each operand over the
// signs that occur (money >= 0, utilities >= 1, positive costs and prices), so
// the same rounded operation on the lower and on the upper bounds gives bounds
// of every result it can have in the block: the bounds of a run with a fixed
// sequence of operations are exact endpoints, not widened ones. Only where the
// order of operations itself can differ across the block (approvers whose
// walking order can swap) are the bounds widened, by the worst rounding error
// of any order, and then rounded outward.

#include "equal_shares/budget_block.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>

#include "equal_shares/rule_steps.hpp"

namespace tarnwick {
namespace {

constexpr double unit_roundoff = 0x1p-53;
constexpr double exact_integers = 0x1p53;  // doubles hold every integer up to here

double down(double x) { return std::nextafter(x, -std::numeric_limits<double>::infinity()); }
double up(double x) { return std::nextafter(x, std::numeric_limits<double>::infinity()); }

using Bounds = BlockBounds;
using Look = BlockWorkspace::Look;

enum class Decision { pays, stops, unsure };

// Whether an approver with this money and utility pays all it has at a price.
Decision decide(Bounds money, double utility, Bounds price) {
  if (utility * price.low > money.high) return Decision::pays;
  if (!(utility * price.high > money.low)) return Decision::stops;
  return Decision::unsure;
}

// (cost - paid) / remaining_utility, for a positive finite price only.
std::optional<Bounds> price_bounds(double cost, Bounds paid, double remaining_utility) {
  if (!(remaining_utility > 0.0)) return std::nullopt;
  const Bounds price{(cost - paid.high) / remaining_utility, (cost - paid.low) / remaining_utility};
  if (!(price.low > 0.0) || !std::isfinite(price.high)) return std::nullopt;
  return price;
}

std::uint64_t mix(std::uint64_t digest, std::uint64_t value) {
  std::uint64_t z = digest ^ (value + 0x9E3779B97F4A7C15ull + (digest << 6) + (digest >> 2));
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Where two quantities, each joined straight from its value at the block's
// start to its value at the end, cross: the share of the block before it
// (0.5 when they do not cross that way).
double crossing(Bounds x, Bounds y) {
  const double start = x.low - y.low, end = x.high - y.high;
  if (!(start != 0.0 && end != 0.0 && (start > 0.0) != (end > 0.0))) return 0.5;
  return start / (start - end);
}

enum class WalkEnd { everyone_paid, stopped, unsure };

struct Walk {
  WalkEnd end = WalkEnd::unsure;
  Bounds count;              // when stopped
  std::uint64_t payers = 0;  // approvers who paid all they had
};

class Walker {
 public:
  Walker(const Election& e, BlockWorkspace& w, std::uint32_t c)
      : e_(e), w_(w), c_(c), begin_(e.first_pair[c]), cost_(e.costs[c]) {}

  // The approvers of the candidate, by increasing quotient, as far as the first
  // who can pay its share.
  Walk run() {
    order_approvers();
    remaining_utility_ = static_cast<double>(e_.total_utilities[c_]);
    Walk walk;
    const std::size_t groups = w_.groups.size();
    for (std::size_t g = 0; g < groups;) {
      // The chain of groups whose order can change within the block: each
      // reaches into the next one's quotients.
      std::size_t last = g;
      std::uint64_t reach = entry(g, 0).high_key;
      while (last + 1 < groups && entry(last + 1, 0).low_key <= reach) {
        ++last;
        reach = std::max(reach, entry(last, 0).high_key);
      }
      const WalkEnd end = last == g ? walk_group(g, walk) : walk_chain(g, last, walk);
      if (end != WalkEnd::everyone_paid) {
        walk.end = end;
        return walk;
      }
      g = last + 1;
    }
    // Everyone paid at some budgets but not at others.
    walk.end = stopped_somewhere_ ? WalkEnd::unsure : WalkEnd::everyone_paid;
    return walk;
  }

 private:
  const BlockWorkspace::WalkEntry& entry(std::size_t group, std::size_t member) const {
    return w_.entries[w_.groups[group].first + member];
  }
  std::size_t pair_of(const BlockWorkspace::WalkEntry& x) const { return begin_ + x.position; }
  Bounds money_of(std::size_t k) const {
    const std::uint32_t v = e_.pair_voter[k];
    return {w_.low[v], w_.high[v]};
  }
  double utility_of(std::size_t k) const { return static_cast<double>(e_.pair_utility[k]); }

  // Groups approvers whose quotients are equal at every budget: one group per
  // class and utility (bit-identical quotients), each in approval order, and
  // those with the same exact quotient merged into one; then orders the groups
  // by their bounds.
  void order_approvers() {
    const std::size_t count = e_.first_pair[c_ + 1] - begin_;
    w_.group_of.resize(count);
    w_.group_heads.clear();
    w_.group_sizes.clear();
    ClassSlots& slots = w_.walk_slots;
    slots.start(w_.class_count);
    for (std::uint32_t position = 0; position < count; ++position) {
      const std::size_t k = begin_ + position;
      const std::uint32_t v = e_.pair_voter[k];
      const std::int64_t utility = e_.pair_utility[k];
      const auto next = static_cast<std::uint32_t>(w_.group_heads.size());
      const std::uint32_t group = slots.find(w_.money_class[v], utility, next);
      if (group == next) {
        const double low = w_.low[v] / static_cast<double>(utility);
        const double high = w_.high[v] / static_cast<double>(utility);
        const bool exact = low == high;
        w_.group_heads.push_back({order_key(low), order_key(high),
                                  exact ? 0 : w_.money_class[v] + 1, exact ? 0 : utility,
                                  position});
        w_.group_sizes.push_back(0);
      }
      w_.group_of[position] = group;
      ++w_.group_sizes[group];
    }
    w_.group_order.resize(w_.group_heads.size());
    std::iota(w_.group_order.begin(), w_.group_order.end(), 0);
    auto rank = [&](std::uint32_t g) {
      const auto& x = w_.group_heads[g];
      return std::tie(x.low_key, x.high_key, x.money_class, x.utility, x.position);
    };
    std::sort(w_.group_order.begin(), w_.group_order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
    // Equal exact quotients walk as one group, in approval order.
    w_.groups.clear();
    w_.group_start.resize(w_.group_heads.size());
    w_.group_merged.resize(w_.group_heads.size());
    std::uint32_t start = 0;
    for (std::size_t i = 0; i < w_.group_order.size(); ++i) {
      const std::uint32_t g = w_.group_order[i];
      const auto& head = w_.group_heads[g];
      const bool joins = i > 0 && head.money_class == 0 &&
                         w_.group_heads[w_.group_order[i - 1]].money_class == 0 &&
                         w_.group_heads[w_.group_order[i - 1]].low_key == head.low_key;
      if (!joins) w_.groups.push_back({start, start});
      w_.group_merged[g] = static_cast<std::uint32_t>(w_.groups.size() - 1);
      w_.groups.back().end += w_.group_sizes[g];
      start += w_.group_sizes[g];
    }
    for (std::size_t m = 0; m < w_.groups.size(); ++m) w_.group_start[m] = w_.groups[m].first;
    w_.entries.resize(count);
    for (std::uint32_t position = 0; position < count; ++position) {
      const std::uint32_t g = w_.group_of[position];
      auto& x = w_.entries[w_.group_start[w_.group_merged[g]]++];
      x = w_.group_heads[g];
      x.position = position;
    }
  }

  // A group walked before every later one: its members in approval order, each
  // paying all it has or being the first who can pay its share.
  WalkEnd walk_group(std::size_t g, Walk& walk) {
    const auto [first, end] = w_.groups[g];
    for (std::uint32_t i = first; i < end; ++i) {
      const std::size_t k = pair_of(w_.entries[i]);
      const auto price = price_bounds(cost_, paid_, remaining_utility_);
      if (!price) return WalkEnd::unsure;
      const Bounds money = money_of(k);
      const double utility = utility_of(k);
      const Decision decision = decide(money, utility, *price);
      // Where it stops at some budgets and pays at others, the count it
      // would give joins the hull and the walk goes on as if it paid: the
      // price is continuous there, so the hull stays narrow.
      if (decision != Decision::pays) stop_at(*price, walk);
      if (decision == Decision::stops) return WalkEnd::stopped;
      paid_ = {paid_.low + money.low, paid_.high + money.high};
      remaining_utility_ -= utility;
      ++walk.payers;
    }
    return WalkEnd::everyone_paid;
  }

  void stop_at(Bounds price, Walk& walk) {
    const Bounds count{cost_ / price.high, cost_ / price.low};
    if (!stopped_somewhere_) {
      walk.count = count;
      stopped_somewhere_ = true;
    } else {
      walk.count = {std::min(walk.count.low, count.low), std::max(walk.count.high, count.high)};
    }
  }

  // Groups [g, last] whose order can differ across the block. Either whoever
  // comes first stops the walk; or the walk stops at some member, after any
  // subset of the others paid; or all of them pay, in whatever order. The
  // counts of the second case join the hull, and the walk goes on as in the
  // third.
  WalkEnd walk_chain(std::size_t g, std::size_t last, Walk& walk) {
    const auto price = price_bounds(cost_, paid_, remaining_utility_);
    if (!price) return WalkEnd::unsure;
    std::uint64_t least_high = entry(g, 0).high_key;
    for (std::size_t t = g; t <= last; ++t) least_high = std::min(least_high, entry(t, 0).high_key);
    bool first_stops = true;
    for (std::size_t t = g; t <= last && first_stops; ++t) {
      if (entry(t, 0).low_key > least_high) continue;  // never first
      const std::size_t k = pair_of(entry(t, 0));
      first_stops = decide(money_of(k), utility_of(k), *price) == Decision::stops;
    }
    if (first_stops) {
      stop_at(*price, walk);
      return WalkEnd::stopped;
    }

    const std::uint32_t first = w_.groups[g].first, end = w_.groups[last].end;
    const double members = end - first;
    const double error = 3.0 * members * unit_roundoff;  // of any order of the sum
    if (!(error < 1e-6)) return WalkEnd::unsure;
    const double grow = up(1.0 + error), shrink = down(1.0 - error);
    Bounds sum = paid_;
    double utility_after = remaining_utility_;
    for (std::uint32_t i = first; i < end; ++i) {
      const std::size_t k = pair_of(w_.entries[i]);
      const Bounds money = money_of(k);
      sum = {sum.low + money.low, sum.high + money.high};
      utility_after -= utility_of(k);
    }
    // Exact: integers below 2^53. Positive, so every price below has a
    // positive divisor.
    if (!(utility_after > 0.0)) return WalkEnd::unsure;
    const auto least = least_price(grow, utility_after, first, end);
    if (!least) return WalkEnd::unsure;
    // Members that pay at every price from the least up; the others may
    // stop the walk, at a price their quotient bounds.
    double most = 0.0;
    for (std::uint32_t i = first; i < end; ++i) {
      const std::size_t k = pair_of(w_.entries[i]);
      const Bounds money = money_of(k);
      const double utility = utility_of(k);
      if (utility * *least > money.high) continue;
      most = std::max(most, up(up(money.high / utility) * up(1.0 + 2 * unit_roundoff)));
    }
    if (most > 0.0) stop_at({*least, std::max(most, price->high)}, walk);
    paid_ = {down(sum.low * shrink), up(sum.high * grow)};
    remaining_utility_ = utility_after;
    walk.payers += end - first;
    return WalkEnd::everyone_paid;
  }

  // A lower bound of the price every member of the chain [first, end) meets,
  // whichever of the others paid before it and in whatever order. The float
  // price after a set S of payers is at least (1-u)^2 (C* - sum_S m*) /
  // (R - sum_S u), with C* the cost less the most paid before, grown by the
  // sum's error, and m* each payer's most money, grown alike. That is at
  // least L when (1-u)^2 C* - L R >= sum over the chain of max(0, m* - L u);
  // members whose quotient is below L add nothing, so L is the start price
  // less their excess spread over the utility left.
  std::optional<double> least_price(double grow, double utility_after, std::uint32_t first,
                                    std::uint32_t end) const {
    const double cost_left = down(cost_ - up(paid_.high * grow));
    if (!(cost_left > 0.0)) return std::nullopt;
    const double reach = down(cost_left * (1.0 - 2 * unit_roundoff));  // (1-u)^2 C*
    const double start = down(reach / remaining_utility_);
    double excess = 0.0;
    for (std::uint32_t i = first; i < end; ++i) {
      const std::size_t k = pair_of(w_.entries[i]);
      const double above = up(up(money_of(k).high * grow) - down(utility_of(k) * start));
      if (above > 0.0) excess = up(excess + above);
    }
    if (excess == 0.0) return start;
    // For L <= start the excess grows by at most (start - L) per unit of the
    // chain's utility.
    const double chain_utility = remaining_utility_ - utility_after;
    const double spent = up(up(start * chain_utility) + excess);
    const double least = down(down(reach - spent) / utility_after);
    if (!(least > 0.0)) return std::nullopt;
    return std::min(least, start);
  }

  const Election& e_;
  BlockWorkspace& w_;
  const std::uint32_t c_;
  const std::size_t begin_;
  const double cost_;
  Bounds paid_;
  double remaining_utility_ = 0.0;
  bool stopped_somewhere_ = false;
};

// Pays for the winner at a price per unit of utility and gives the approvers
// who paid new classes, one per former class and utility.
void pay(const Election& e, std::uint32_t winner, Bounds best, BlockWorkspace& w) {
  const double cost = e.costs[winner];
  const Bounds price{cost / best.high, cost / best.low};
  w.pay_slots.start(w.class_count);
  for (std::size_t k = e.first_pair[winner]; k < e.first_pair[winner + 1]; ++k) {
    const std::uint32_t v = e.pair_voter[k];
    const double utility = static_cast<double>(e.pair_utility[k]);
    // money - min(money, share) is max(0, money - share) after rounding too,
    // increasing in the money and decreasing in the share.
    w.low[v] = std::max(0.0, w.low[v] - utility * price.high);
    w.high[v] = std::max(0.0, w.high[v] - utility * price.low);
    const std::uint32_t next = w.class_count;
    w.money_class[v] = w.pay_slots.find(w.money_class[v], e.pair_utility[k], next);
    if (w.money_class[v] == next) w.pay_slots.reserve(++w.class_count);
  }
}

// What one candidate's pass gives, were the scan to reach it.
bool look_at(const Election& e, std::uint32_t c, BlockWorkspace& w) {
  Look& look = w.looks[c];
  Bounds behind;
  for (std::size_t k = e.first_pair[c]; k < e.first_pair[c + 1]; ++k) {
    const std::uint32_t v = e.pair_voter[k];
    behind = {behind.low + w.low[v], behind.high + w.high[v]};
  }
  const double cost = e.costs[c];
  look.affordable = !(cost > behind.high);
  look.payers = 0;
  look.stopped = false;
  if (!look.affordable) return true;
  if (cost > behind.low) {  // affordable at some budgets only
    w.sure_until = std::min(w.sure_until, crossing(behind, {cost, cost}));
    return false;
  }
  const Walk walk = Walker(e, w, c).run();
  if (walk.end == WalkEnd::unsure) {
    w.sure_until = std::min(w.sure_until, 0.5);
    return false;
  }
  look.stopped = walk.end == WalkEnd::stopped;
  look.count = walk.count;
  look.payers = walk.payers;
  return true;
}

// The scan's order by stored counts, given their bounds; equal counts go in
// candidate order.
struct StoredOrder {
  const BlockWorkspace& w;

  // Whether d comes before c in the scan at some budget of the block.
  bool can_precede(std::uint32_t d, std::uint32_t c) const {
    return w.stored_high[d] > w.stored_low[c] || (w.stored_high[d] == w.stored_low[c] && d < c);
  }
  // Whether d comes before c at every budget.
  bool always_precedes(std::uint32_t d, std::uint32_t c) const {
    return w.stored_low[d] > w.stored_high[c] || (w.stored_low[d] == w.stored_high[c] && d < c);
  }
  // Whether the scan ends before c at every budget: a candidate among the
  // first `looked` always comes before it with a greater count (or, where that
  // one is not reached, the scan ended even earlier).
  bool never_reached(std::uint32_t c, std::size_t looked) const {
    const double stored = static_cast<double>(w.stored_high[c]);
    for (std::size_t j = 0; j < looked; ++j) {
      const std::uint32_t d = w.scan[j];
      if (d != c && w.looks[d].counted() && always_precedes(d, c) &&
          w.looks[d].count.low > stored) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

bool budget_blocks_apply(const Election& e) {
  for (auto u : e.pair_utility) {
    if (u < 1 || static_cast<double>(u) > exact_integers) return false;
  }
  for (std::size_t c = 0; c < e.candidate_count(); ++c) {
    if (!std::isfinite(e.costs[c])) return false;
    const double total = static_cast<double>(e.total_utilities[c]);
    if (!(std::abs(total) <= exact_integers)) return false;
  }
  return true;
}

std::optional<std::vector<std::uint32_t>> run_equal_shares_over(
    const Election& e, double low_budget, double high_budget, BlockWorkspace& w,
    std::uint64_t* decisions, std::vector<BlockBounds>* best_counts) {
  w.sure_until = 1.0;
  auto refuse = [&w](double sure) -> std::optional<std::vector<std::uint32_t>> {
    w.sure_until = std::min(w.sure_until, sure);
    return std::nullopt;
  };
  if (!(low_budget >= 0.0 && low_budget <= high_budget && std::isfinite(high_budget))) {
    return refuse(0.5);
  }
  const std::size_t candidates = e.candidate_count();
  const double n = static_cast<double>(e.listed.size());
  w.low.assign(e.voter_ids, 0.0);
  w.high.assign(e.voter_ids, 0.0);
  w.money_class.assign(e.voter_ids, 0);
  w.class_count = 2;
  if (best_counts != nullptr) best_counts->clear();
  for (auto v : e.listed) {
    w.low[v] = low_budget / n;
    w.high[v] = high_budget / n;
    w.money_class[v] = 1;
  }
  w.stored_low.assign(e.total_utilities.begin(), e.total_utilities.end());
  w.stored_high = w.stored_low;
  w.remaining.resize(candidates);
  for (std::uint32_t c = 0; c < candidates; ++c) w.remaining[c] = c;
  w.looks.resize(candidates);
  std::uint64_t digest = 0;

  std::vector<std::uint32_t> funded;
  while (!w.remaining.empty()) {
    w.cancel.poll();
    // The scan goes by decreasing stored count; where bounds of stored counts
    // overlap, the order can differ within the block. Candidates are looked at
    // by decreasing upper bound, up to one that is never reached: some
    // candidate always before it then has a greater count at every budget.
    StoredOrder order{w};
    w.scan = w.remaining;
    std::sort(w.scan.begin(), w.scan.end(), [&](std::uint32_t a, std::uint32_t b) {
      return std::tuple(w.stored_high[a], w.stored_low[a], b) >
             std::tuple(w.stored_high[b], w.stored_low[b], a);
    });
    for (auto c : w.scan) w.looks[c].reach = Look::Reach::never;
    std::size_t looked = 0;
    for (; looked < w.scan.size(); ++looked) {
      const std::uint32_t c = w.scan[looked];
      if (order.never_reached(c, looked)) break;
      if (!look_at(e, c, w)) return std::nullopt;
    }
    for (std::size_t j = looked; j < w.scan.size(); ++j) {
      if (!order.never_reached(w.scan[j], looked)) return refuse(0.5);
    }
    // Reached at every budget when nothing that can come before it has a
    // greater count than its stored count; never reached as above; else
    // reached at some budgets only, which is harmless when it is affordable
    // and below the best count: then only its stored count differs, and its
    // bounds cover both.
    w.tied.clear();
    Bounds best;
    bool any_unaffordable = false;
    std::size_t reached = 0;
    for (std::size_t i = 0; i < looked; ++i) {
      const std::uint32_t c = w.scan[i];
      Look& look = w.looks[c];
      if (order.never_reached(c, looked)) continue;
      bool surely = true;
      for (std::size_t j = looked; j < w.scan.size() && surely; ++j) {
        surely = !order.can_precede(w.scan[j], c);
      }
      double before = 0.0;
      for (std::size_t j = 0; j < looked; ++j) {
        const std::uint32_t d = w.scan[j];
        if (d != c && w.looks[d].counted() && order.can_precede(d, c)) {
          before = std::max(before, w.looks[d].count.high);
        }
      }
      surely = surely && !(before > static_cast<double>(w.stored_low[c]));
      look.reach = surely ? Look::Reach::always : Look::Reach::sometimes;
      // Unaffordable at every budget, it can never be funded again (money
      // only shrinks), so whether it leaves now or stays changes nothing.
      if (!surely) {
        any_unaffordable = any_unaffordable || !look.affordable;
        continue;
      }
      ++reached;
      digest = mix(mix(mix(digest, c), look.affordable), look.payers);
      if (!look.affordable) {
        any_unaffordable = true;
        continue;
      }
      if (!look.counted()) continue;
      if (look.count.low > best.low) best.low = look.count.low;
      if (look.count.high > best.high) best.high = look.count.high;
    }
    digest = mix(digest, reached);
    // The best count: one candidate above all others at every budget, or
    // exact ties, listed in the order of their exact stored counts.
    // Where bounds overlap, the hint is where the counts may cross.
    double sure = 1.0;
    const Look* leader = nullptr;
    for (std::size_t i = 0; i < looked; ++i) {
      const std::uint32_t c = w.scan[i];
      const Look& look = w.looks[c];
      if (look.reach == Look::Reach::never || !look.counted() || look.count.high < best.low) {
        continue;
      }
      if (leader == nullptr || look.count.low > leader->count.low) leader = &look;
    }
    for (std::size_t i = 0; i < looked; ++i) {
      const std::uint32_t c = w.scan[i];
      const Look& look = w.looks[c];
      if (look.reach == Look::Reach::never || !look.counted() || look.count.high < best.low) {
        continue;
      }
      const bool exact_tie =
          look.count.is_point() && leader->count.is_point() && look.count.low == leader->count.low;
      if (&look != leader && !exact_tie) {
        sure = std::min(sure, crossing(leader->count, look.count));
      } else if (look.reach == Look::Reach::sometimes) {
        sure = std::min(sure, 0.5);
      }
      w.tied.push_back(c);
    }
    if (sure < 1.0) return refuse(sure);
    if (w.tied.size() == 1) best = w.looks[w.tied.front()].count;
    for (auto c : w.tied) {
      if (w.tied.size() > 1 && (!w.looks[c].count.is_point() || w.looks[c].count.low != best.low ||
                                w.stored_low[c] != w.stored_high[c])) {
        return refuse(0.5);
      }
    }
    for (std::size_t i = 0; i < looked; ++i) {
      const std::uint32_t c = w.scan[i];
      const Look& look = w.looks[c];
      if (look.reach == Look::Reach::never || !look.counted()) continue;
      const std::int64_t low = truncated_count(look.count.low);
      const std::int64_t high = truncated_count(look.count.high);
      if (look.reach == Look::Reach::always) {
        w.stored_low[c] = low;
        w.stored_high[c] = high;
        digest = mix(digest, static_cast<std::uint64_t>(low));
      } else {
        w.stored_low[c] = std::min(w.stored_low[c], low);
        w.stored_high[c] = std::max(w.stored_high[c], high);
      }
    }
    if (any_unaffordable) {
      std::erase_if(w.remaining, [&](std::uint32_t c) {
        return w.looks[c].reach != Look::Reach::never && !w.looks[c].affordable;
      });
    }
    if (w.tied.empty()) break;
    const std::uint32_t winner = break_ties(w.tied, e);
    digest = mix(mix(digest, w.tied.size()), winner);
    funded.push_back(winner);
    if (best_counts != nullptr) best_counts->push_back(best);
    std::erase(w.remaining, winner);
    pay(e, winner, best, w);
  }
  if (decisions != nullptr) *decisions = digest;
  return funded;
}

}  // namespace tarnwick
