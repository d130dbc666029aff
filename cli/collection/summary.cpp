// The summary as CSV, and names made safe to show.
#include "cli/collection/collection.h"

#ifndef _WIN32
#include <csv.h>
#endif

#include <functional>

namespace trevok::cli::collection {

namespace {

// A UTF-8 sequence's length from its first byte, and the range its second
// byte must lie in (which rules out overlong forms, surrogates and code
// points above U+10FFFF); 0 for a byte that begins none.
struct lead {
  std::size_t length;
  std::uint8_t low, high;
};
lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (b >= 0xE0 && b <= 0xEF) {
    return {3, b == 0xE0 ? std::uint8_t{0xA0} : std::uint8_t{0x80},
            b == 0xED ? std::uint8_t{0x9F} : std::uint8_t{0xBF}};
  }
  if (b >= 0xF0 && b <= 0xF4) {
    return {4, b == 0xF0 ? std::uint8_t{0x90} : std::uint8_t{0x80},
            b == 0xF4 ? std::uint8_t{0x8F} : std::uint8_t{0xBF}};
  }
  return {0, 0, 0};
}

bool continues(std::uint8_t b) { return b >= 0x80 && b <= 0xBF; }

const char* status_name(status s) {
  switch (s) {
  case status::converted: return "converted";
  case status::unchanged: return "unchanged";
  case status::read: return "read";
  case status::failed: break;
  }
  return "failed";
}

std::string number(unsigned n) { return std::to_string(n); }

// The columns: each name and how a described row fills it.  A row not
// described has its first three columns and its image alone.
struct column {
  const char* name;
  std::function<std::string(const row&)> value;
  bool always = false;
};
const std::vector<column>& columns() {
  static const std::vector<column> all = [] {
    std::vector<column> c = {
        {"archive", [](const row& r) { return r.archive; }, true},
        {"status", [](const row& r) { return std::string(status_name(r.state)); }, true},
        {"message", [](const row& r) { return r.message; }, true},
        {"disk_id", [](const row& r) { return r.disk_id; }},
        {"disk_name", [](const row& r) { return r.disk_name; }},
        {"tracks", [](const row& r) { return number(static_cast<unsigned>(r.tracks)); }},
        {"sectors_copied", [](const row& r) { return number(r.copied); }},
        {"sectors_generated", [](const row& r) { return number(r.generated); }},
        {"sectors_damaged", [](const row& r) { return number(r.damaged); }},
    };
    static constexpr const char* error_columns[] = {"error_02", "error_04", "error_05",
                                                    "error_06", "error_09", "error_0b"};
    static_assert(std::size(error_columns) == counted_errors.size());
    for (std::size_t e = 0; e < counted_errors.size(); ++e) {
      c.push_back({error_columns[e], [e](const row& r) { return number(r.errors[e]); }});
    }
    c.push_back({"files", [](const row& r) { return number(r.files); }});
    c.push_back({"blocks_free", [](const row& r) { return number(r.blocks_free); }});
    c.push_back({"image", [](const row& r) { return r.image; }, true});
    c.push_back({"g64_sha1", [](const row& r) { return r.g64_sha1; }});
    c.push_back({"d64_sha1", [](const row& r) { return r.d64_sha1; }});
    c.push_back({"d64_crc32", [](const row& r) { return r.d64_crc32; }});
    c.push_back({"duplicate_of", [](const row& r) { return r.duplicate_of; }});
    c.push_back({"verified", [](const row& r) { return r.verified; }});
    return c;
  }();
  return all;
}

} // namespace

std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[at]);
    if (b < 0x80) {
      out += (b < 0x20 || b == 0x7F) ? '?' : static_cast<char>(b);
      ++at;
      continue;
    }
    const lead l = lead_of(b);
    bool valid = l.length != 0 && at + l.length <= bytes.size();
    for (std::size_t k = 1; valid && k < l.length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[at + k]);
      valid = k == 1 ? (next >= l.low && next <= l.high) : continues(next);
    }
    if (!valid) {
      out += '?';
      ++at;
      continue;
    }
    // U+0080 to U+009F, the C1 controls: C2 80 to C2 9F.
    const bool c1 = b == 0xC2 && static_cast<std::uint8_t>(bytes[at + 1]) <= 0x9F;
    if (c1) {
      out += '?';
    } else {
      out.append(bytes.substr(at, l.length));
    }
    at += l.length;
  }
  return out;
}

std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    return std::string(text);
  }
#ifdef _WIN32
  // No CSV library is built for Windows: RFC 4180's rule itself, the field
  // in double quotes with each one inside doubled.
  std::string out = "\"";
  for (const char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + '"';
#else
  std::string out(text.size() * 2 + 2, '\0');
  out.resize(csv_write(out.data(), out.size(), text.data(), text.size()));
  return out;
#endif
}

std::string summary_csv(std::span<const row> rows) {
  const auto& cols = columns();
  std::string out;
  const auto line = [&](const std::function<std::string(const column&)>& field) {
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (c != 0) {
        out += ',';
      }
      out += csv_field(field(cols[c]));
    }
    out += "\r\n";
  };
  line([](const column& c) { return std::string(c.name); });
  for (const row& r : rows) {
    line([&](const column& c) { return (c.always || r.described) ? c.value(r) : std::string(); });
  }
  return out;
}

} // namespace trevok::cli::collection
