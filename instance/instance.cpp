#include "instance/instance.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace tarnwick {

bool has_consistent_sizes(const Instance& instance) {
  const std::size_t n = instance.candidates.size();
  const std::size_t m = instance.voter_weights.size();
  if (n > max_instance_count || m > max_instance_count) return false;
  if (instance.candidate_weights.size() != n || instance.utilities.cols() != n) return false;
  if (instance.utilities.size() != m) return false;
  for (const auto& [name, c] : instance.candidate_index) {
    if (c >= n || instance.candidates[c] != name) return false;
  }
  return true;
}

void check_unit_weights(const Instance& instance) {
  const auto& weights = instance.candidate_weights;
  for (std::size_t c = 0; c < weights.size(); ++c) {
    // Exact comparison on purpose: a NaN or 1.0000001 is not a unit weight.
    if (!(weights[c] == 1.0)) {
      throw std::invalid_argument("All candidates are expected to have weight 1, but candidate " +
                                  instance.candidates[c] + " has " + format_double(weights[c]));
    }
  }
}

std::string format_double(double value) {
  // to_chars would print a negative NaN as "-nan"; every NaN reads "nan".
  if (std::isnan(value)) return "nan";
  // Without a format argument to_chars picks the shortest round-trip text,
  // plain or exponent form, plain on a tie; infinities come out as inf/-inf.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace tarnwick
