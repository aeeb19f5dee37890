#include "pabulib/pb_file.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <system_error>
#include <utility>

#include "pabulib/file_bytes.hpp"
#include "pabulib/numbers.hpp"

namespace tarnwick::pabulib {
namespace {

constexpr std::string_view sections[] = {"META", "PROJECTS", "VOTES"};
// Python's csv module refuses longer fields, so both readers do.
constexpr std::size_t field_limit = 131072;

// The code point that starts at `at` of valid UTF-8, and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t at) {
  const auto b = static_cast<unsigned char>(s[at]);
  if (b < 0x80) return {b, 1};
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[at + k]) & 0x3F);
  return {c, n};
}

// str.isspace() of Python.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Characters Python's repr() escapes beyond ASCII: C1 controls, separators
// and the common invisible format characters.
bool repr_escapes(char32_t c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0xAD || c == 0x1680 || (c >= 0x2000 && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202F) || (c >= 0x205F && c <= 0x2064) || c == 0x3000 || c == 0xFEFF;
}

// The first byte that is not valid UTF-8 as Python's strict decoder sees it,
// with its reason, or npos.
std::pair<std::size_t, const char*> first_invalid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t size = s.size();
  for (std::size_t i = 0; i < size;) {
    // Runs of ASCII, the bulk of a file, eight bytes at a time.
    if (std::uint64_t word; i + 8 <= size) {
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const unsigned char b = p[i];
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
      return {i, "invalid start byte"};
    }
    for (std::size_t k = 1; k < n; ++k) {
      if (i + k >= size) return {i, "unexpected end of data"};
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if (p[i + k] < lo || p[i + k] > hi) return {i, "invalid continuation byte"};
    }
    i += n;
  }
  return {std::string_view::npos, nullptr};
}

// Lines that end before byte `at`: LF, CRLF and a lone CR each end one.
std::size_t line_of(std::string_view s, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (s[i] == '\n' || (s[i] == '\r' && (i + 1 >= s.size() || s[i + 1] != '\n'))) ++line;
  }
  return line;
}

// Rows split as Python's csv module splits the file's lines (read with their
// own line ends): ';' between fields, '"' quoting with "" inside, and after a
// closing quote any further characters join the field.
class RowReader {
 public:
  RowReader(std::string_view text, std::size_t position, std::size_t line)
      : text_(text), position_(position), line_(line) {}

  // The next row, or false at the end of the text. The cells stay valid until
  // the next call.
  bool next() {
    cells_.clear();
    offsets_.clear();
    scratch_.clear();
    field_start_ = 0;
    start_ = position_;
    if (position_ >= text_.size()) return false;
    first_line_ = line_ + 1;
    quoted_ = false;
    if (plain_line()) return true;
    quoted_ = true;
    state_ = start_record;
    ++line_;
    const char* text = text_.data();
    const std::size_t size = text_.size();
    while (true) {
      if (position_ >= size) {  // the last line, without a line end
        line_end_ = false;
        end_of_line();
        return finish();
      }
      // Runs of plain characters, copied at once.
      if (state_ == in_field || state_ == in_quoted) {
        std::size_t end = position_;
        if (state_ == in_field) {
          while (end < size && text[end] != ';' && text[end] != '\n' && text[end] != '\r') ++end;
        } else {
          while (end < size && text[end] != '"' && text[end] != '\n' && text[end] != '\r') ++end;
        }
        if (end > position_) {
          append(position_, end);
          position_ = end;
          continue;
        }
      }
      const char c = text[position_++];
      if (c != '\n' && c != '\r') {
        take(c);
        continue;
      }
      take(c);
      if (c == '\r' && position_ < size && text[position_] == '\n') take(text[position_++]);
      line_end_ = true;
      end_of_line();
      if (state_ == start_record) return finish();
      ++line_;
    }
  }

  std::size_t size() const { return cells_.size(); }
  std::string_view cell(std::size_t i) const {
    return i < cells_.size() ? cells_[i] : std::string_view();  // short rows read as padded
  }
  std::size_t line() const { return line_; }  // lines read so far: the row's last
  std::size_t first_line() const { return first_line_; }
  bool quoted() const { return quoted_; }       // a '"' somewhere in the row
  std::size_t start() const { return start_; }  // where the row began
  std::size_t position() const { return position_; }
  bool line_end() const { return line_end_; }  // the row's last line has a line end

 private:
  enum State { start_record, start_field, in_field, in_quoted, quote_in_quoted, eat_line_end };

  static constexpr std::array<bool, 256> separator_or_end = [] {
    std::array<bool, 256> table{};
    for (const char c : {';', '"', '\n', '\r'}) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();

  // Most lines hold no quote: such a line is one row, its cells the text
  // between semicolons, read in place. False for any other line.
  bool plain_line() {
    const char* begin = text_.data() + position_;
    const std::size_t rest = text_.size() - position_;
    // One scan finds the line's end and its cells, and gives up at a quote:
    // rows are short, so one pass beats a search per separator.
    std::size_t length = 0, from = 0;
    bool stopped = false;
#if defined(__SSE2__)
    // Sixteen bytes at a time: masks of the separators and of what stops a
    // plain line (a quote or a line end).
    const __m128i semicolon = _mm_set1_epi8(';'), quote = _mm_set1_epi8('"'),
                  lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    while (!stopped && length + 16 <= rest) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + length));
      const __m128i stops =
          _mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
                       _mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
      auto separators = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolon)));
      const auto stop = static_cast<unsigned>(_mm_movemask_epi8(stops));
      if (stop != 0) separators &= (1u << __builtin_ctz(stop)) - 1;
      for (; separators != 0; separators &= separators - 1) {
        const std::size_t at = length + static_cast<std::size_t>(__builtin_ctz(separators));
        cells_.emplace_back(begin + from, at - from);
        from = at + 1;
      }
      stopped = stop != 0;
      length += stopped ? static_cast<std::size_t>(__builtin_ctz(stop)) : 16;
    }
#endif
    for (; !stopped && length < rest; ++length) {
      const char c = begin[length];
      if (!separator_or_end[static_cast<unsigned char>(c)]) continue;
      if (c != ';') break;
      cells_.emplace_back(begin + from, length - from);
      from = length + 1;
    }
    if (length > field_limit || (length < rest && begin[length] == '"')) {
      cells_.clear();
      return false;
    }
    ++line_;
    if (length > 0) cells_.emplace_back(begin + from, length - from);
    position_ += length;
    line_end_ = position_ < text_.size();
    if (line_end_) {
      const bool crlf =
          text_[position_] == '\r' && position_ + 1 < text_.size() && text_[position_ + 1] == '\n';
      position_ += crlf ? 2 : 1;
    }
    return true;
  }

  bool finish() {
    for (const auto& [at, length] : offsets_) {
      cells_.push_back(std::string_view(scratch_).substr(at, length));
    }
    return true;
  }

  void add(char c) {
    scratch_ += c;
    check_length();
  }

  void append(std::size_t begin, std::size_t end) {
    scratch_.append(text_.data() + begin, end - begin);
    check_length();
  }

  // A field has at most as many characters as bytes, so only a long one is
  // counted.
  void check_length() {
    const std::size_t bytes = scratch_.size() - field_start_;
    if (bytes <= field_limit) return;
    std::size_t chars = 0;
    for (std::size_t i = field_start_; i < scratch_.size(); ++i) {
      chars += (static_cast<unsigned char>(scratch_[i]) & 0xC0) != 0x80;
    }
    if (chars > field_limit) {
      throw ReadError(line_, ErrorKind::field_too_long,
                      "garbled line: field larger than field limit (131072)");
    }
  }

  void save_field() {
    offsets_.emplace_back(field_start_, scratch_.size() - field_start_);
    field_start_ = scratch_.size();
  }

  void take(char c) {
    const bool line_end = c == '\n' || c == '\r';
    switch (state_) {
      case start_record:
        if (line_end) {
          state_ = eat_line_end;
          return;
        }
        [[fallthrough]];
      case start_field:
        if (line_end) {
          save_field();
          state_ = eat_line_end;
        } else if (c == '"') {
          state_ = in_quoted;
        } else if (c == ';') {
          save_field();
          state_ = start_field;
        } else {
          add(c);
          state_ = in_field;
        }
        return;
      case in_field:
        if (line_end) {
          save_field();
          state_ = eat_line_end;
        } else if (c == ';') {
          save_field();
          state_ = start_field;
        } else {
          add(c);
        }
        return;
      case in_quoted:
        if (c == '"')
          state_ = quote_in_quoted;
        else
          add(c);
        return;
      case quote_in_quoted:
        if (c == '"') {
          add(c);
          state_ = in_quoted;
        } else if (c == ';') {
          save_field();
          state_ = start_field;
        } else if (line_end) {
          save_field();
          state_ = eat_line_end;
        } else {
          add(c);
          state_ = in_field;
        }
        return;
      case eat_line_end:
        return;  // lines end at their line end, so only line-end characters come here
    }
  }

  void end_of_line() {
    switch (state_) {
      case start_record:  // an empty line: a row of no cells
      case eat_line_end:
        state_ = start_record;
        return;
      case start_field:
      case in_field:
      case quote_in_quoted:
        save_field();
        state_ = start_record;
        return;
      case in_quoted:
        // A quoted field still open ends with the text, as in Python's csv;
        // the rows' own checks then refuse it.
        if (position_ >= text_.size()) {
          save_field();
          state_ = start_record;
        }
        return;
    }
  }

  std::string_view text_;
  std::size_t position_;
  std::size_t line_;
  std::size_t start_ = 0;
  std::size_t first_line_ = 0;
  bool quoted_ = false;
  bool line_end_ = false;
  State state_ = start_record;
  std::string scratch_;
  std::vector<std::pair<std::size_t, std::size_t>> offsets_;  // of the cells in scratch_
  std::vector<std::string_view> cells_;
  std::size_t field_start_ = 0;
};

// A text of at most 8 bytes as one word, in at most two loads within it;
// texts of one size are equal exactly when their words are.
[[gnu::always_inline]] inline std::uint64_t short_word(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  if (n >= 4) {
    std::uint32_t head, tail;  // overlapping below 8 bytes
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, p + n - 4, 4);
    return (std::uint64_t{head} << 32) | tail;
  }
  if (n == 0) return 0;
  return (std::uint64_t{p[0]} << 16) | (std::uint64_t{p[n / 2]} << 8) | p[n - 1];
}

// Ids and coded cells are mostly a few bytes: those hash and compare as one
// word, longer ones by boost's hash and memcmp (the flat tables mix either
// hash further).
struct TextHash {
  std::size_t operator()(std::string_view text) const {
    if (text.size() > 8) return boost::hash<std::string_view>()(text);
    return static_cast<std::size_t>(short_word(text) * 0x9E3779B97F4A7C15) ^ text.size();
  }
};

// Inlined: called per cell, it costs more as a call than it does.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.size() <= 8 ? short_word(a) == short_word(b) : a == b;
}

struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const { return same_text(a, b); }
};

bool blank(const RowReader& row) {
  return row.size() == 0 || (row.size() == 1 && strip(row.cell(0)).empty());
}

std::string shown(std::string_view text) {
  return quoted(text.size() <= 40 ? text : std::string(text.substr(0, 37)) + "...");
}

double decimal_or_throw(std::string_view text, std::size_t line, const std::string& what) {
  const DecimalNumber n = read_decimal(text);
  switch (n.fault) {
    case NumberFault::none:
      return n.value;
    case NumberFault::ambiguous:
      throw ReadError(line, ErrorKind::ambiguous,
                      what + " " + shown(text) +
                          " is ambiguous (a comma before exactly three digits may group "
                          "thousands): write it without the comma if it does, or with a '.' "
                          "if the comma is a decimal mark");
    case NumberFault::out_of_range:
      throw ReadError(line, ErrorKind::range, what + " " + shown(text) + " is too large");
    case NumberFault::malformed:
      break;
  }
  throw ReadError(line, ErrorKind::number,
                  "bad number " + shown(text) + " for " + what +
                      ": digits 0-9 with '.' or ',' as the decimal mark");
}

std::int64_t whole_or_throw(std::string_view text, std::size_t line, const std::string& what,
                            std::int64_t low = INT64_MIN) {
  const WholeNumber n = read_whole(text);
  if (n.fault == NumberFault::malformed) {
    throw ReadError(
        line, ErrorKind::number,
        "bad number " + shown(text) + " for " + what + ": a whole number is digits 0-9");
  }
  if (n.fault != NumberFault::none || n.value < low) {
    throw ReadError(line, ErrorKind::range, what + " " + shown(text) + " is out of range");
  }
  return n.value;
}

// Splits a list cell at its commas: items stripped (of all white space, or
// with `blanks_only` of ASCII spaces and tabs, as numbers are), empty ones
// dropped.
template <class Take>
void for_each_item(std::string_view cell, Take take, bool blanks_only = false) {
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = cell.find(',', begin);
    const std::string_view raw =
        cell.substr(begin, comma == std::string_view::npos ? cell.npos : comma - begin);
    const std::string_view item = blanks_only ? trim_blanks(raw) : strip(raw);
    if (!item.empty()) take(item);
    if (comma == std::string_view::npos) return;
    begin = comma + 1;
  }
}

void check_columns(const Table& t, const char* section,
                   std::initializer_list<std::string_view> needed) {
  for (const auto column : needed) {
    if (!t.column(column)) {
      throw ReadError(t.header_line, ErrorKind::column,
                      std::string(section) + " has no " + quoted(column) + " column");
    }
  }
  for (std::size_t i = 0; i < t.header.size(); ++i) {
    for (std::size_t j = i + 1; j < t.header.size(); ++j) {
      if (t.header[i] == t.header[j]) {
        throw ReadError(t.header_line, ErrorKind::column,
                        std::string(section) + " names a column twice");
      }
    }
  }
}

// Lines as Python's readlines() counts them: LF, CRLF and a lone CR end one,
// and a last line without a line end counts too.
std::size_t line_count(std::string_view s) {
  if (s.empty()) return 0;
  // Every LF ends a line, and so does every CR but the one of a CRLF.
  const std::size_t size = s.size();
  const auto lone_cr = [&](std::size_t at) { return at + 1 >= size || s[at + 1] != '\n'; };
  std::size_t ends = 0, i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the LFs added up in byte lanes (summed before
  // any lane can pass 255), the CRs (one a line in CRLF files) looked at one
  // by one.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), zero = _mm_setzero_si128();
  __m128i lanes = zero;
  const auto add_lanes = [&] {
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    ends += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    lanes = zero;
  };
  for (std::size_t pending = 0; i + 16 <= size; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(chunk, lf));
    if (++pending == 255) {
      add_lanes();
      pending = 0;
    }
    for (auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr))); crs != 0;
         crs &= crs - 1) {
      ends += lone_cr(i + static_cast<std::size_t>(__builtin_ctz(crs)));
    }
  }
  add_lanes();
#endif
  for (; i < size; ++i) ends += s[i] == '\n' || (s[i] == '\r' && lone_cr(i));
  const char last = s.back();
  return ends + (last == '\n' || last == '\r' ? 0 : 1);
}

// Whether a row holding a quote ran on because the quote was left open: to
// the end of the file with an odd number of quotes, or over several lines
// inside VOTES (whose cells never hold a line break) or over a line that
// names a section.
bool unclosed_quote(std::string_view text, const RowReader& row, std::size_t lines, bool votes) {
  const std::string_view raw = text.substr(row.start(), row.position() - row.start());
  if (row.line() == lines && std::count(raw.begin(), raw.end(), '"') % 2 == 1) return true;
  if (row.line() == row.first_line()) return false;
  if (votes) return true;
  std::size_t at = 0;
  bool first = true;
  while (at < raw.size()) {
    std::size_t end = raw.find_first_of("\r\n", at);
    if (end == raw.npos) end = raw.size();
    std::string_view line = raw.substr(at, end - at);
    if (!first) {
      const auto begin = line.find_first_not_of(" \t\"");
      line = begin == line.npos ? std::string_view() : line.substr(begin);
      line = line.substr(0, line.find_last_not_of(" \t\"") + 1);
      if (std::find(std::begin(sections), std::end(sections), line) != std::end(sections)) {
        return true;
      }
    }
    first = false;
    at = end + (raw.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return false;
}

// A header row: its names stripped, empty ones at the end left out. A META
// that starts with its first pair instead of key;value is read as key;value.
void read_header(PbFile& f, Table& t, std::size_t section, const RowReader& row,
                 std::size_t& dropped) {
  std::vector<std::string> header;
  for (std::size_t i = 0; i < row.size(); ++i) header.emplace_back(strip(row.cell(i)));
  while (header.size() > 1 && header.back().empty()) {
    header.pop_back();
    ++dropped;
  }
  const std::size_t line = row.line();
  if (dropped > 0) {
    f.summary.notes.push_back({ReaderNote::empty_column, line,
                               std::string(sections[section]) + "'s header ends with " +
                                   std::to_string(dropped) + " empty column(s), left out"});
  }
  t.header_line = line;
  if (section == 0 && header.size() == 2 &&
      std::find(header.begin(), header.end(), "key") == header.end()) {
    f.summary.notes.push_back({ReaderNote::meta_header, line,
                               "META has no 'key;value' header line; its rows are read as "
                               "key;value"});
    t.header = {"key", "value"};
    t.rows.push_back({std::string(row.cell(0)), std::string(row.cell(1))});
    t.lines.push_back(line);
    return;
  }
  t.header = std::move(header);
}

struct VotesSpan {
  std::size_t begin = 0;  // just after the header row
  std::size_t line = 0;   // lines before `begin`
  std::size_t end = std::string_view::npos;
};

void read_meta(PbFile& f) {
  const Table& t = f.meta_table;
  check_columns(t, "META", {"key", "value"});
  const std::size_t key = *t.column("key"), value = *t.column("value");
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string k(strip(t.rows[r][key]));
    if (const MetaEntry* first = f.meta_entry(k)) {
      throw ReadError(t.lines[r], ErrorKind::meta_key,
                      "META key " + quoted(k) + " is given twice (first on line " +
                          std::to_string(first->line) + ")");
    }
    f.meta.push_back({k, t.rows[r][value], t.lines[r]});
  }
  const MetaEntry* type = f.meta_entry("vote_type");
  const std::string_view name = type ? strip(type->value) : "approval";
  static constexpr std::pair<std::string_view, VoteType> types[] = {
      {"approval", VoteType::approval},
      {"choose-1", VoteType::choose_1},
      {"cumulative", VoteType::cumulative},
      {"scoring", VoteType::scoring},
      {"ordinal", VoteType::ordinal}};
  const auto known = std::find_if(std::begin(types), std::end(types),
                                  [&](const auto& entry) { return entry.first == name; });
  if (known == std::end(types)) {
    throw ReadError(type->line, ErrorKind::vote_type, "unknown vote_type " + quoted(name));
  }
  f.vote_type = known->second;
  const MetaEntry* budget = f.meta_entry("budget");
  if (!budget) throw ReadError(t.section_line, ErrorKind::budget, "META has no budget");
  f.budget = decimal_or_throw(budget->value, budget->line, "the budget");
  const MetaEntry* score = f.meta_entry("default_score");
  if (f.vote_type == VoteType::scoring && score) {
    f.default_score = whole_or_throw(score->value, score->line, "default_score", 0);
  }
  for (const auto [length_key, bound] :
       {std::pair{"min_length", &f.min_length}, std::pair{"max_length", &f.max_length}}) {
    const MetaEntry* m = f.meta_entry(length_key);
    if (m && !strip(m->value).empty()) *bound = whole_or_throw(m->value, m->line, length_key, 0);
  }
}

void read_projects(PbFile& f) {
  const Table& t = f.projects;
  check_columns(t, "PROJECTS", {"project_id", "cost"});
  const std::size_t id = *t.column("project_id"), cost = *t.column("cost");
  boost::unordered_flat_set<std::string_view, TextHash, TextEqual> seen;
  seen.reserve(t.rows.size());
  f.project_ids.reserve(t.rows.size());
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    const std::string_view p = strip(t.rows[r][id]);
    if (p.empty() || !seen.insert(p).second) {
      throw ReadError(t.lines[r], ErrorKind::project_id,
                      "project id " + quoted(p) + " is empty or used twice");
    }
    f.project_ids.emplace_back(p);
    f.costs.push_back(
        decimal_or_throw(t.rows[r][cost], t.lines[r], "the cost of project " + std::string(p)));
  }
}

// The VOTES rows into ballots, one row at a time: in the pass that splits the
// file into rows when META and PROJECTS come before VOTES (as in nearly every
// file), else in a second pass over VOTES alone.
class VotesReader {
 public:
  // The rows lie in text[begin, end), on at most `rows` lines.
  VotesReader(PbFile& f, std::string_view text, std::size_t begin, std::size_t end,
              std::size_t rows)
      : f_(f), text_(text), points_(f.points_ballots()), ids_(0, IdHash{&f}, IdEqual{&f}) {
    Table header;
    header.header = f.vote_columns;
    header.header_line = f.votes_header_line;
    if (points_) {
      check_columns(header, "VOTES", {"voter_id", "vote", "points"});
    } else {
      check_columns(header, "VOTES", {"voter_id", "vote"});
    }
    voter_column_ = *header.column("voter_id");
    vote_column_ = *header.column("vote");
    points_column_ = header.column("points").value_or(0);
    for (std::size_t c = 0; c < f.vote_columns.size(); ++c) {
      const auto& name = f.vote_columns[c];
      if (name != "voter_id" && name != "vote" && name != "points") {
        extra_.push_back(c);
        f.extra_columns.push_back({name, {}, {}});
      }
    }
    codes_.resize(extra_.size());
    previous_.resize(extra_.size());

    // The project ids are final now, so views of them stay valid.
    const std::size_t m = f.project_ids.size();
    project_of_.reserve(m);
    for (std::size_t j = 0; j < m; ++j) {
      project_of_.emplace(f.project_ids[j], static_cast<std::uint32_t>(j));
    }
    Summary& s = f.summary;
    s.ballots_listing.assign(m, 0);
    if (points_) s.points_given.assign(m, 0);
    last_ballot_.assign(m, 0);

    // At most one ballot per line, and a listed project takes a byte and a
    // separator at least: room for all of them at once spares the copies of
    // growing, and reserved pages cost nothing until written.
    const std::size_t size = end - begin, items = size / 2 + 1;
    f.voter_text.reserve(size);
    f.voter_lines.reserve(rows);
    f.voter_id_end.reserve(rows);
    f.ballot_begin.reserve(rows + 1);
    f.ballot_project.reserve(items);
    if (points_) f.ballot_points.reserve(items);
    for (auto& column : f.extra_columns) column.codes.reserve(rows);
    ids_.reserve(rows);
    f.ballot_begin.push_back(0);
  }

  void row(const RowReader& row) {
    PbFile& f = f_;
    const std::size_t line = row.line();
    const std::string_view v = strip(row.cell(voter_column_));
    const std::size_t ballot = f.voter_lines.size() + 1;
    f.voter_text.append(v);
    f.voter_id_end.push_back(static_cast<std::uint32_t>(f.voter_text.size()));
    if (v.empty() || !ids_.insert(static_cast<std::uint32_t>(ballot - 1)).second) {
      throw ReadError(line, ErrorKind::voter_id,
                      "voter id " + quoted(v) + " is empty or used twice");
    }
    f.voter_lines.push_back(static_cast<std::uint32_t>(line));
    const std::size_t listed_from = f.ballot_project.size();
    for_each_item(row.cell(vote_column_), [&](std::string_view p) {
      const auto found = project_of_.find(p);
      if (found == project_of_.end()) {
        throw ReadError(line, ErrorKind::unknown_project,
                        "voter " + std::string(v) + " votes for unknown project " + quoted(p));
      }
      f.ballot_project.push_back(found->second);
    });
    const std::size_t listed = f.ballot_project.size() - listed_from;
    if (points_) {
      points_items_.clear();
      for_each_item(
          row.cell(points_column_), [&](std::string_view x) { points_items_.push_back(x); }, true);
      for (const auto x : points_items_)
        f.ballot_points.push_back(whole_or_throw(x, line, "points"));
      if (points_items_.size() != listed) {
        throw ReadError(line, ErrorKind::points_count,
                        "voter " + std::string(v) + " lists " + std::to_string(listed) +
                            " projects but " + std::to_string(points_items_.size()) + " points");
      }
    }
    f.ballot_begin.push_back(static_cast<std::uint32_t>(f.ballot_project.size()));
    for (std::size_t k = 0; k < extra_.size(); ++k) {
      const std::string_view cell = row.cell(extra_[k]);
      CodedColumn& column = f.extra_columns[k];
      // Neighbouring voters often share a cell (a voting method, a sex):
      // the previous row's code is tried before a lookup.
      if (!column.codes.empty() && same_text(cell, previous_[k])) {
        column.codes.push_back(column.codes.back());
        continue;
      }
      auto found = codes_[k].find(cell);
      if (found == codes_[k].end()) {
        const std::string_view key = in_text(cell) ? cell : unescaped_.emplace_back(cell);
        found = codes_[k].emplace(key, static_cast<std::uint32_t>(column.values.size())).first;
        column.values.emplace_back(cell);
      }
      previous_[k] = found->first;
      column.codes.push_back(found->second);
    }

    Summary& s = f.summary;
    bool repeated = false, negative = false;
    for (std::size_t i = listed_from; i < f.ballot_project.size(); ++i) {
      const std::uint32_t j = f.ballot_project[i];
      if (last_ballot_[j] == ballot) {
        repeated = true;
      } else {
        last_ballot_[j] = ballot;
        ++s.ballots_listing[j];
      }
      if (points_) {
        const std::int64_t u = f.ballot_points[i];
        // Saturating: these sums only feed the checks, never the count.
        if (__builtin_add_overflow(s.points_given[j], u, &s.points_given[j])) {
          s.points_given[j] = u < 0 ? INT64_MIN : INT64_MAX;
        }
        negative = negative || u < 0;
      }
    }
    // As the checks see a ballot: choose-1 wants one project, the others
    // a length between min_length and max_length.
    const auto length = static_cast<std::int64_t>(listed);
    const bool odd_length =
        f.vote_type == VoteType::choose_1
            ? length > 1
            : (f.min_length && length < *f.min_length) || (f.max_length && length > *f.max_length);
    if (repeated || negative || odd_length) s.flagged.push_back(ballot - 1);
  }

 private:
  // The voters' ids seen so far are held as voter indices, four bytes a
  // slot; an id's text is read from voter_text.
  struct IdHash {
    const PbFile* f;
    std::size_t operator()(std::uint32_t v) const { return TextHash()(f->voter_id(v)); }
  };
  struct IdEqual {
    const PbFile* f;
    bool operator()(std::uint32_t a, std::uint32_t b) const {
      return same_text(f->voter_id(a), f->voter_id(b));
    }
  };

  bool in_text(std::string_view cell) const {
    const auto at = reinterpret_cast<std::uintptr_t>(cell.data()),
               from = reinterpret_cast<std::uintptr_t>(text_.data());
    return at >= from && at + cell.size() <= from + text_.size();
  }

  PbFile& f_;
  std::string_view text_;
  bool points_;
  std::size_t voter_column_ = 0, vote_column_ = 0, points_column_ = 0;
  std::vector<std::size_t> extra_;
  // Each extra column's distinct cells to their codes, keyed by views: of the
  // text where a cell lies in it (nearly all do), else of a copy kept here.
  std::vector<boost::unordered_flat_map<std::string_view, std::uint32_t, TextHash, TextEqual>>
      codes_;
  std::deque<std::string> unescaped_;
  std::vector<std::string_view> previous_;  // per extra column: the previous row's cell, as a key
  boost::unordered_flat_map<std::string_view, std::uint32_t, TextHash, TextEqual> project_of_;
  std::vector<std::size_t> last_ballot_;  // the last ballot listing each project, from 1
  boost::unordered_flat_set<std::uint32_t, IdHash, IdEqual> ids_;
  std::vector<std::string_view> points_items_;
};

void read_votes(PbFile& f, std::string_view text, const VotesSpan& span, std::size_t lines) {
  const std::size_t end = std::min(span.end, text.size());
  VotesReader votes(f, text, span.begin, end, lines - span.line);
  RowReader row(text, span.begin, span.line);
  while (row.next() && row.start() < end) {
    if (!blank(row)) votes.row(row);
  }
}

}  // namespace

const char* kind_code(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::unreadable:
      return "unreadable";
    case ErrorKind::encoding:
      return "encoding";
    case ErrorKind::quote:
      return "quote";
    case ErrorKind::field_too_long:
      return "field-too-long";
    case ErrorKind::section:
      return "section";
    case ErrorKind::fields:
      return "fields";
    case ErrorKind::column:
      return "column";
    case ErrorKind::vote_type:
      return "vote-type";
    case ErrorKind::budget:
      return "budget";
    case ErrorKind::meta_key:
      return "meta-key";
    case ErrorKind::number:
      return "number";
    case ErrorKind::ambiguous:
      return "ambiguous";
    case ErrorKind::range:
      return "range";
    case ErrorKind::project_id:
      return "project-id";
    case ErrorKind::voter_id:
      return "voter-id";
    case ErrorKind::unknown_project:
      return "unknown-project";
    case ErrorKind::points_count:
      return "points-count";
    case ErrorKind::ordinal:
      return "ordinal";
    case ErrorKind::whole_cost:
      return "whole-cost";
  }
  return "unknown";
}

std::optional<std::size_t> Table::column(std::string_view name) const {
  const auto it = std::find(header.begin(), header.end(), name);
  if (it == header.end()) return std::nullopt;
  return static_cast<std::size_t>(it - header.begin());
}

std::string_view PbFile::voter_id(std::size_t i) const {
  const std::size_t begin = i == 0 ? 0 : voter_id_end[i - 1];
  return std::string_view(voter_text).substr(begin, voter_id_end[i] - begin);
}

const MetaEntry* PbFile::meta_entry(std::string_view key) const {
  for (const auto& m : meta) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

std::string_view strip(std::string_view text) {
  // Visible ASCII at both ends, nearly every cell's: nothing to strip.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (!text.empty() && byte(0) - 0x21u < 0x5Fu && byte(text.size() - 1) - 0x21u < 0x5Fu) {
    return text;
  }
  // Else ASCII ends need no decoding.
  const auto ascii_space = [](unsigned char b) {
    return b == ' ' || (b >= 0x09 && b <= 0x0D) || (b >= 0x1C && b <= 0x1F);
  };
  std::size_t begin = 0, end = text.size();
  while (begin < end && ascii_space(byte(begin))) ++begin;
  while (end > begin && ascii_space(byte(end - 1))) --end;
  if (begin == end || (byte(begin) < 0x80 && byte(end - 1) < 0x80)) {
    return text.substr(begin, end - begin);
  }
  while (begin < end) {
    const auto [c, n] = decode_at(text, begin);
    if (!is_space(c)) break;
    begin += n;
  }
  while (end > begin) {
    std::size_t at = end - 1;
    while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    if (!is_space(decode_at(text, at).first)) break;
    end = at;
  }
  return text.substr(begin, end - begin);
}

std::string quoted(std::string_view text) {
  const bool single = text.find('\'') != text.npos;
  const char quote = single && text.find('"') == text.npos ? '"' : '\'';
  std::string out(1, quote);
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, n] = decode_at(text, i);
    char escape[16];
    if (c == '\\' || c == static_cast<char32_t>(quote)) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F || repr_escapes(c)) {
      std::snprintf(escape, sizeof escape, c <= 0xFF ? "\\x%02x" : "\\u%04x",
                    static_cast<unsigned>(c));
      out += escape;
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  out += quote;
  return out;
}

PbFile read_pb(std::string_view bytes) {
  if (bytes.size() >= (std::size_t{1} << 32)) {
    throw ReadError(0, ErrorKind::range, "files of 4 GiB or more are not read");
  }
  // One byte-order mark belongs to the encoding; a second one, to the text.
  for (int k = 0; k < 2 && bytes.starts_with("\xEF\xBB\xBF"); ++k) bytes.remove_prefix(3);
  if (const auto [at, reason] = first_invalid_utf8(bytes); reason != nullptr) {
    throw ReadError(
        line_of(bytes, at), ErrorKind::encoding,
        std::string("not UTF-8 text (") + reason + " at byte " + std::to_string(at) + ")");
  }

  PbFile f;
  const std::size_t lines = line_count(bytes);
  Table* table = nullptr;
  std::size_t section = 0;  // of `table`
  bool votes = false;
  bool seen[3] = {false, false, false};
  std::size_t dropped[3] = {0, 0, 0};  // empty cells that ended each header
  VotesSpan span;
  Table votes_header;
  // With META and PROJECTS before VOTES, the ballots are read in this pass.
  // Their faults wait for its end: a fault of the file's form, anywhere,
  // comes first, then META's, PROJECTS' and VOTES', as two passes give them.
  std::optional<VotesReader> votes_reader;
  bool fused = false;
  std::exception_ptr deferred;
  RowReader row(bytes, 0, 0);
  while (row.next()) {
    if (blank(row)) continue;
    const std::size_t line = row.line();
    if (row.quoted() && unclosed_quote(bytes, row, lines, votes)) {
      throw ReadError(row.first_line(), ErrorKind::quote,
                      "a quote opened on this line is never closed on it");
    }
    if (row.size() == 1) {
      const std::string_view name = strip(row.cell(0));
      const auto s = std::find(std::begin(sections), std::end(sections), name);
      if (s != std::end(sections)) {
        section = static_cast<std::size_t>(s - std::begin(sections));
        if (seen[section]) {
          throw ReadError(line, ErrorKind::section, "second " + std::string(name) + " section");
        }
        seen[section] = true;
        if (votes) span.end = row.start();
        table = section == 0 ? &f.meta_table : section == 1 ? &f.projects : &votes_header;
        votes = section == 2;
        table->section_line = line;
        // Without a header row, a missing column is the section line's fault.
        table->header_line = line;
        continue;
      }
    }
    if (table == nullptr) throw ReadError(line, ErrorKind::section, "data before the META section");
    if (table->header.empty()) {  // a non-blank row has a cell, so a header is never empty
      read_header(f, *table, section, row, dropped[section]);
      if (votes) {
        span.begin = row.position();
        span.line = line;
        fused = seen[0] && seen[1];
        if (fused) {
          try {
            read_meta(f);
            read_projects(f);
            f.vote_columns = votes_header.header;
            f.votes_header_line = votes_header.header_line;
            votes_reader.emplace(f, bytes, span.begin, bytes.size(), lines - span.line);
          } catch (...) {
            deferred = std::current_exception();
          }
        }
      }
      continue;
    }
    const std::size_t width = table->header.size();
    if (row.size() > width) {
      // Empty fields past the header are a trailing separator, left out.
      for (std::size_t i = width; i < row.size(); ++i) {
        if (!strip(row.cell(i)).empty()) {
          throw ReadError(
              line, ErrorKind::fields,
              std::to_string(row.size()) + " fields, but the header has " + std::to_string(width));
        }
      }
      if (row.size() - width > dropped[section]) {
        f.summary.notes.push_back({ReaderNote::trailing_separator, line,
                                   std::to_string(row.size()) + " fields, but the header has " +
                                       std::to_string(width) +
                                       "; the empty ones at the end are left out"});
      }
    } else if (row.size() < width && !row.line_end()) {
      f.summary.cut_line = line;
    }
    if (votes) {
      if (votes_reader && !deferred) {
        try {
          votes_reader->row(row);
        } catch (...) {
          deferred = std::current_exception();
        }
      }
      continue;  // else read in a second pass, once PROJECTS and META are known
    }
    std::vector<std::string> cells(width);
    for (std::size_t i = 0; i < std::min(width, row.size()); ++i) cells[i] = row.cell(i);
    table->rows.push_back(std::move(cells));
    table->lines.push_back(line);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    if (!seen[k]) {
      throw ReadError(0, ErrorKind::section,
                      "no " + std::string(sections[k]) + " section: not a Pabulib file");
    }
  }
  if (deferred) std::rethrow_exception(deferred);
  if (fused) return f;
  read_meta(f);
  read_projects(f);
  f.vote_columns = std::move(votes_header.header);
  f.votes_header_line = votes_header.header_line;
  if (span.begin == 0) span.begin = span.end = 0;  // a VOTES section without a header row
  read_votes(f, bytes, span, lines);
  return f;
}

PbFile read_pb_file(const std::string& path) {
  try {
    const FileBytes bytes(path);
    return read_pb(bytes.view());
  } catch (const std::system_error& e) {
    throw ReadError(0, ErrorKind::unreadable, e.code().message());
  }
}

}  // namespace tarnwick::pabulib
