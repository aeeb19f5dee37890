#include "equal_shares/voter_ids.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {
namespace {

// Names around the 16 bytes held in a slot, with embedded NULs and the
// empty name; drawn from a small pool so that most of them repeat.
std::vector<std::string> random_names(std::mt19937_64& rng, std::size_t count) {
  std::vector<std::string> pool;
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 40u}) {
    for (char first = 'a'; first < 'a' + 20; ++first) {
      std::string name(length, '\0');
      if (length > 0) name[0] = first;
      if (length > 1) name[length - 1] = static_cast<char>('0' + length % 10);
      pool.push_back(name);
    }
  }
  std::vector<std::string> names(count);
  for (auto& name : names) name = pool[rng() % pool.size()];
  return names;
}

// Ids by first appearance, as a plain map gives them; a table started far
// too small has to grow many times on the way.
TEST(VoterIds, NumbersNamesInOrderOfFirstAppearance) {
  std::mt19937_64 rng(11);
  for (std::size_t expected : {0u, 1u, 1000u}) {
    const auto names = random_names(rng, 2000);
    VoterIds ids(expected);
    std::unordered_map<std::string, std::uint32_t> reference;
    std::vector<std::uint32_t> got;
    ids.intern_all(
        names.size(), [&](std::size_t i) -> std::string_view { return names[i]; },
        [&](std::size_t i, std::uint32_t id) {
          ASSERT_EQ(i, got.size());
          got.push_back(id);
        });
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto [it, added] =
          reference.try_emplace(names[i], static_cast<std::uint32_t>(reference.size()));
      ASSERT_EQ(got[i], it->second) << "name " << i << " of table sized for " << expected;
    }
    EXPECT_EQ(ids.size(), reference.size());
  }
}

// Equal hashes of different names are told apart by the names themselves.
TEST(VoterIds, EqualHashesOfDifferentNames) {
  VoterIds ids(4);
  const std::string long_name(30, 'x');
  EXPECT_EQ(ids.intern("a", 7), 0u);
  EXPECT_EQ(ids.intern("b", 7), 1u);
  EXPECT_EQ(ids.intern(long_name, 7), 2u);
  EXPECT_EQ(ids.intern(std::string_view("a\0", 2), 7), 3u);
  EXPECT_EQ(ids.intern("b", 7), 1u);
  EXPECT_EQ(ids.intern(long_name, 7), 2u);
  EXPECT_EQ(ids.size(), 4u);
}

}  // namespace
}  // namespace tarnwick
