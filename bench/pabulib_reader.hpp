// A reader of Pabulib .pb files for the native benchmark, which has no Python:
// the same arguments as tarnwick.pabulib builds with its default utility (1 per
// approved project, the points of cumulative and scoring ballots), without its
// checks. tests/package/test_native_reader.py holds the two to one contract.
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
// beside the checkout at `source_dir`.
inline std::filesystem::path pabulib_dir(const std::filesystem::path& source_dir) {
  if (const char* dir = std::getenv("TARNWICK_PABULIB_DIR"); dir && *dir) return dir;
  if (const char* data = std::getenv("TARNWICK_DATA"); data && *data) {
    return std::filesystem::path(data) / "pabulib";
  }
  return source_dir / ".." / "shared" / "data" / "pabulib";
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

inline std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

inline std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    item = trim(item);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// A number with '.' or, as some files write it, ',' as the decimal mark.
inline double read_number(std::string text) {
  text = trim(text);
  const auto comma = text.find(',');
  if (comma != std::string::npos && text.find(',', comma + 1) == std::string::npos)
    text[comma] = '.';
  std::size_t used = 0;
  const double value = std::stod(text, &used);
  if (used != text.size()) throw std::runtime_error("bad number " + text);
  return value;
}

inline EqualSharesInput read_pabulib(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream buffer;
  buffer << file.rdbuf();
  std::string text = buffer.str();
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  EqualSharesInput in;
  std::string section, vote_type = "approval";
  std::int64_t default_score = 0;
  std::unordered_map<std::string, std::size_t> column;
  bool header = false;
  auto field = [&](const std::vector<std::string>& row, const char* name) -> std::string {
    auto it = column.find(name);
    return it != column.end() && it->second < row.size() ? row[it->second] : std::string();
  };
  for (const auto& row : read_rows(text)) {
    if (row.size() == 1 && trim(row[0]).empty()) continue;
    if (row.size() == 1 &&
        (trim(row[0]) == "META" || trim(row[0]) == "PROJECTS" || trim(row[0]) == "VOTES")) {
      section = trim(row[0]);
      header = true;
      continue;
    }
    if (header) {
      column.clear();
      for (std::size_t k = 0; k < row.size(); ++k) column[trim(row[k])] = k;
      header = false;
      continue;
    }
    if (section == "META") {
      const std::string key = trim(field(row, "key")), value = field(row, "value");
      if (key == "budget") in.budget = read_number(value);
      if (key == "vote_type") vote_type = trim(value);
      if (key == "default_score") default_score = std::stoll(value);
    } else if (section == "PROJECTS") {
      const std::string p = trim(field(row, "project_id"));
      in.cost[p] = read_number(field(row, "cost"));
      in.approvals[p];
      in.total_utility[p] = 0;
      in.projects.push_back(p);
    } else if (section == "VOTES") {
      const std::string v = trim(field(row, "voter_id"));
      const auto chosen = split_commas(field(row, "vote"));
      const bool points = vote_type == "cumulative" || vote_type == "scoring";
      const auto given = points ? split_commas(field(row, "points")) : std::vector<std::string>();
      // One entry per project on a ballot: points add up, approvals count once.
      std::vector<std::pair<std::string, std::int64_t>> ballot;
      std::unordered_map<std::string, std::size_t> at;
      for (std::size_t k = 0; k < chosen.size(); ++k) {
        const std::int64_t u = points ? std::stoll(given.at(k)) : 1;
        const auto [it, fresh] = at.try_emplace(chosen[k], ballot.size());
        if (fresh)
          ballot.emplace_back(chosen[k], u);
        else if (points)
          ballot[it->second].second += u;
      }
      // Scoring ballots give default_score to every project they leave out.
      if (vote_type == "scoring" && default_score != 0) {
        for (const auto& p : in.projects)
          if (!at.contains(p)) ballot.emplace_back(p, default_score);
      }
      for (const auto& [p, u] : ballot) {
        in.approvals.at(p).emplace_back(v, u);
        in.total_utility.at(p) += u;
      }
      in.pairs += chosen.size();
      in.voters.push_back(v);
    }
  }
  return in;
}

}  // namespace tarnwick::bench
