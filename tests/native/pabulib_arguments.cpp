// Prints the equal-shares arguments that the benchmark's Pabulib reader builds
// from a .pb file, as one JSON object, so that a Python test can compare them
// with tarnwick.pabulib's.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <string>

#include "bench/pabulib_reader.hpp"

namespace {

void print_string(const std::string& s) {
  std::putchar('"');
  for (const char c : s) {
    const auto ch = static_cast<unsigned char>(c);  // bytes above 0x7f are not control characters
    if (ch == '"' || ch == '\\')
      std::printf("\\%c", ch);
    else if (ch < 0x20)
      std::printf("\\u%04x", ch);
    else
      std::putchar(ch);
  }
  std::putchar('"');
}

void print_names(const char* key, const tarnwick::NameList& names) {
  std::printf("\"%s\": [", key);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) std::putchar(',');
    print_string(names[i]);
  }
  std::printf("],\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pabulib_arguments FILE.pb\n");
    return 2;
  }
  try {
    const auto in = tarnwick::bench::read_pabulib(argv[1]);
    std::printf("{");
    print_names("voters", in.voters);
    print_names("projects", in.projects);
    std::printf("\"cost\": {");
    const char* comma = "";
    for (const auto& [p, c] : in.cost) {
      std::printf("%s", comma);
      print_string(p);
      std::printf(": %.17g", c);
      comma = ",";
    }
    std::printf("},\n\"approvals\": {");
    comma = "";
    for (const auto& [p, pairs] : in.approvals) {
      std::printf("%s", comma);
      print_string(p);
      std::printf(": [");
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        std::printf(i ? ",[" : "[");
        print_string(pairs[i].first);
        std::printf(",%" PRId64 "]", static_cast<std::int64_t>(pairs[i].second));
      }
      std::printf("]");
      comma = ",";
    }
    std::printf("},\n\"total_utility\": {");
    comma = "";
    for (const auto& [p, u] : in.total_utility) {
      std::printf("%s", comma);
      print_string(p);
      std::printf(": %" PRId64, static_cast<std::int64_t>(u));
      comma = ",";
    }
    std::printf("},\n\"budget\": %.17g}\n", in.budget);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
