// A minimal reader of Pabulib .pb files for the native benchmark: the same
// arguments as examples/pabulib.py builds (utility 1 per approval, the points
// for cumulative and scoring ballots), without its checks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "synthetic_election.hpp"

namespace tarnwick::bench {

// $TARNWICK_PABULIB_DIR, else $TARNWICK_DATA/pabulib, else the shared data
// beside the checkout (TARNWICK_SOURCE_DIR is set by bench/CMakeLists.txt).
inline std::filesystem::path pabulib_dir() {
  if (const char* dir = std::getenv("TARNWICK_PABULIB_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("TARNWICK_DATA"); data && *data) {
    return std::filesystem::path(data) / "pabulib";
  }
  return std::filesystem::path(TARNWICK_SOURCE_DIR) / ".." / "shared" / "data" / "pabulib";
}

// Splits ';'-separated text into rows, honouring '"' quotes (with "" inside)
// and CRLF or LF line ends.
inline std::vector<std::vector<std::string>> read_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  auto end_row = [&] {
    row.push_back(std::move(cell));
    cell.clear();
    rows.push_back(std::move(row));
    row.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch != '"')
        cell += ch;
      else if (i + 1 < text.size() && text[i + 1] == '"')
        cell += text[++i];
      else
        quoted = false;
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ';') {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (ch == '\n') {
      end_row();
    } else if (ch != '\r') {
      cell += ch;
    }
  }
  if (!cell.empty() || !row.empty()) end_row();
  return rows;
}

inline std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

inline EqualSharesInput read_pabulib(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream buffer;
  buffer << file.rdbuf();

  EqualSharesInput in;
  std::string section, vote_type = "approval";
  std::unordered_map<std::string, std::size_t> column;
  bool header = false;
  auto field = [&](const std::vector<std::string>& row, const char* name) -> std::string {
    auto it = column.find(name);
    return it != column.end() && it->second < row.size() ? row[it->second] : std::string();
  };
  for (const auto& row : read_rows(buffer.str())) {
    if (row.size() == 1 && row[0].empty()) continue;
    if (row.size() == 1 && (row[0] == "META" || row[0] == "PROJECTS" || row[0] == "VOTES")) {
      section = row[0];
      header = true;
      continue;
    }
    if (header) {
      column.clear();
      for (std::size_t k = 0; k < row.size(); ++k) column[row[k]] = k;
      header = false;
      continue;
    }
    if (section == "META") {
      const std::string key = field(row, "key"), value = field(row, "value");
      if (key == "budget") in.budget = std::stod(value);
      if (key == "vote_type") vote_type = value;
    } else if (section == "PROJECTS") {
      const std::string p = field(row, "project_id");
      in.cost[p] = std::stod(field(row, "cost"));
      in.approvals[p];
      in.total_utility[p] = 0;
      in.projects.push_back(p);
    } else if (section == "VOTES") {
      const std::string v = field(row, "voter_id");
      const auto chosen = split_commas(field(row, "vote"));
      const bool points = vote_type == "cumulative" || vote_type == "scoring";
      const auto given = points ? split_commas(field(row, "points")) : std::vector<std::string>();
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::int64_t u = points ? std::stoll(given.at(k)) : 1;
        in.approvals[chosen[k]].emplace_back(v, u);
        in.total_utility[chosen[k]] += u;
        ++in.pairs;
      }
      in.voters.push_back(v);
    }
  }
  return in;
}

}  // namespace tarnwick::bench
