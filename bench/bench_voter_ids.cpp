// Interning voter names to dense ids, as building an equal-shares election
// does it (the names of `voters`, then each project's approvers in project
// order), with our VoterIds table and with two well-kept flat hash maps:
// boost::unordered_flat_map and absl::flat_hash_map. Same inputs as
// bench_equal_shares: the synthetic elections and every Pabulib file.
//
// For instruction counts, run one benchmark at a time under callgrind with
// --toggle-collect='*intern_with*' (only the interning is counted) and
// --benchmark_min_time=1x; inputs are built only for the benchmarks run.

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <boost/unordered/unordered_flat_map.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "equal_shares/voter_ids.hpp"
#include "pabulib_reader.hpp"
#include "synthetic_election.hpp"

namespace {

using tarnwick::bench::EqualSharesInput;

// Every name in interning order, as views into the input.
std::vector<std::string_view> names_in_order(const EqualSharesInput& in) {
  std::vector<std::string_view> names(in.voters.begin(), in.voters.end());
  for (const auto& p : in.projects) {
    for (const auto& [voter, utility] : in.approvals.at(p)) names.emplace_back(voter);
  }
  return names;
}

// Each returns the id of the last name, so that no work can be dropped.
[[gnu::noinline]] std::uint32_t intern_with_voter_ids(const std::vector<std::string_view>& names,
                                                      std::size_t voters) {
  tarnwick::VoterIds ids(voters);
  std::uint32_t last = 0;
  ids.intern_all(
      names.size(), [&](std::size_t i) { return names[i]; },
      [&](std::size_t, std::uint32_t id) { last = id; });
  return last;
}

template <class Map>
std::uint32_t intern_with_map(const std::vector<std::string_view>& names, std::size_t voters) {
  Map ids;
  ids.reserve(voters);
  std::uint32_t last = 0;
  for (const std::string_view name : names) {
    last = ids.try_emplace(name, static_cast<std::uint32_t>(ids.size())).first->second;
  }
  return last;
}

[[gnu::noinline]] std::uint32_t intern_with_boost(const std::vector<std::string_view>& names,
                                                  std::size_t voters) {
  return intern_with_map<boost::unordered_flat_map<std::string_view, std::uint32_t>>(names, voters);
}

[[gnu::noinline]] std::uint32_t intern_with_absl(const std::vector<std::string_view>& names,
                                                 std::size_t voters) {
  return intern_with_map<absl::flat_hash_map<std::string_view, std::uint32_t>>(names, voters);
}

using Intern = std::uint32_t (*)(const std::vector<std::string_view>&, std::size_t);
const std::pair<const char*, Intern> tables[] = {
    {"voter_ids", intern_with_voter_ids},
    {"boost_flat", intern_with_boost},
    {"absl_flat", intern_with_absl},
};

// An input and its names in interning order, built on first use, so that a
// filtered run (under callgrind, say) builds only the inputs it times.
struct Case {
  EqualSharesInput input;
  std::vector<std::string_view> names;
};

template <class Make>
void register_case(const std::string& name, Make make) {
  auto held = std::make_shared<std::optional<Case>>();
  for (const auto& [table, intern] : tables) {
    benchmark::RegisterBenchmark(std::string(table) + "/" + name, [held, make, intern](
                                                                      benchmark::State& state) {
      if (!*held) {
        held->emplace(Case{make(), {}});
        (*held)->names = names_in_order((*held)->input);
      }
      const Case& c = **held;
      for (auto _ : state) benchmark::DoNotOptimize(intern(c.names, c.input.voters.size()));
      state.counters["names"] = static_cast<double>(c.names.size());
      state.counters["per_name"] = benchmark::Counter(
          static_cast<double>(c.names.size()),
          benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    })->Unit(benchmark::kMicrosecond);
  }
}

void register_benchmarks() {
  using tarnwick::bench::synthetic_election;
  register_case("synthetic_100k", [] { return synthetic_election(100000, 500, 1000000); });
  register_case("synthetic_1m", [] { return synthetic_election(1000000, 500, 3000000); });
  const auto dir = tarnwick::bench::pabulib_dir(TARNWICK_SOURCE_DIR);
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".pb") continue;
    const std::string path = entry.path().string();
    register_case(entry.path().stem().string(),
                  [path] { return tarnwick::bench::read_pabulib(path); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  register_benchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
