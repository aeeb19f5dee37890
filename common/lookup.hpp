// Lookup of a key that must be present.
#pragma once

#include <stdexcept>

namespace tarnwick {

// The value of `key`, or std::out_of_range("unordered_map::at"): our own
// message, which Python callers receive as IndexError, rather than whatever
// one standard library's at() happens to say.
template <class Map, class Key>
const typename Map::mapped_type& find_or_throw(const Map& map, const Key& key) {
  const auto found = map.find(key);
  if (found == map.end()) throw std::out_of_range("unordered_map::at");
  return found->second;
}

}  // namespace tarnwick
