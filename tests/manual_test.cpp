// The manual page against the code: the messages its DIAGNOSTICS names are
// the list's (words/messages.def) and the failures' (words/trevok/report.h),
// each of the list's is there; its SYNOPSIS and its lists of options name exactly the
// options of the option table, with the same value forms.
#include "cli/cli.h"
#include "words/trevok/report.h"
#include "words/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> manual_lines() {
  std::ifstream in(TREVOK_MANUAL);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The text of a piece of roff in one font; italic (what the reader
// replaces) in capitals, as the code writes its placeholders.
std::string plain(const std::string& roff, bool italic) {
  static const std::map<std::string, std::string> named = {
      {"aq", "'"}, {"dq", "\""}, {"em", "\u2014"}, {"en", "\u2013"}, {"lq", "\u201c"}, {"rq", "\u201d"}};
  std::string out;
  for (std::size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] != '\\' || i + 1 == roff.size()) {
      out += italic ? static_cast<char>(std::toupper(static_cast<unsigned char>(roff[i]))) : roff[i];
      continue;
    }
    const char e = roff[++i];
    if (e == '(' && i + 2 < roff.size()) {
      const auto n = named.find(roff.substr(i + 1, 2));
      out += n != named.end() ? n->second : "?";
      i += 2;
    } else if (e == '-' || e == ' ') {
      out += e;
    } else if (e == 'e') {
      out += '\\';
    } // \& and \c give nothing here
  }
  return out;
}

// A roff line's words: the quoted ones whole.
std::vector<std::string> arguments(const std::string& text) {
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      args.push_back(text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
      i = end == std::string::npos ? text.size() : end + 1;
    } else {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      args.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  return args;
}

// What one line of the page says, fonts taken away (italic in capitals).
std::string line_text(const std::string& line) {
  if (!line.starts_with('.')) {
    return plain(line, false);
  }
  const std::size_t space = std::min(line.find(' '), line.size());
  const std::string macro = line.substr(1, space - 1);
  const std::vector<std::string> args = arguments(line.substr(std::min(space + 1, line.size())));
  std::string out;
  if (macro == "B" || macro == "I") {
    for (std::size_t k = 0; k < args.size(); ++k) {
      if (k > 0) {
        out += ' ';
      }
      out += plain(args[k], macro == "I");
    }
  } else if (macro.size() == 2 && std::string("BIR").find(macro[0]) != std::string::npos) {
    for (std::size_t k = 0; k < args.size(); ++k) {
      out += plain(args[k], macro[k % 2] == 'I');
    }
  }
  return out;
}

bool continued(const std::string& line) { return line.ends_with("\\c"); }

// The lines of a section, up to the next.
std::vector<std::string> section(const std::vector<std::string>& lines, const std::string& name) {
  auto from = std::find(lines.begin(), lines.end(), ".SH " + name);
  EXPECT_NE(from, lines.end()) << name;
  std::vector<std::string> out;
  for (auto l = from == lines.end() ? from : from + 1; l != lines.end() && !l->starts_with(".SH "); ++l) {
    out.push_back(*l);
  }
  return out;
}

// The tags of a section's .TP and .TQ items, each as one text (a tag goes
// on to the next line after \c).
std::vector<std::string> tags(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] != ".TP" && lines[i] != ".TQ") {
      continue;
    }
    std::string tag;
    std::size_t k = i + 1;
    for (; k < lines.size(); ++k) {
      tag += line_text(lines[k]);
      if (!continued(lines[k])) {
        break;
      }
    }
    out.push_back(tag);
    i = k;
  }
  return out;
}

std::set<std::string> list_messages() {
  std::set<std::string> out;
  for (const std::string_view m : trevok::words::message_texts) {
    out.emplace(m);
  }
  return out;
}

std::set<std::string> failures() {
  std::set<std::string> out;
#define TREVOK_FAILURE_TEXT_(name, value, text, sentence) out.emplace(text);
  TREVOK_FAILURE_LIST(TREVOK_FAILURE_TEXT_)
#undef TREVOK_FAILURE_TEXT_
  return out;
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

} // namespace

// A DIAGNOSTICS tag is a message, or a message with a reason before its
// last "." (the system's, or another message: why a file is refused).
TEST(Manual, DiagnosticsNameEveryMessageAndNoOther) {
  const std::set<std::string> messages = list_messages();
  std::set<std::string> known = messages;
  known.merge(failures());
  const std::vector<std::string> named = tags(section(manual_lines(), "DIAGNOSTICS"));
  ASSERT_FALSE(named.empty());
  const auto with_reason = [&](const std::string& tag, const std::string& message) {
    if (!message.ends_with('.') || !tag.starts_with(message.substr(0, message.size() - 1) + ": ")) {
      return false;
    }
    const std::string reason = tag.substr(message.size() + 1);
    return reason == "REASON." || messages.contains(reason);
  };
  for (const std::string& tag : named) {
    EXPECT_TRUE(known.contains(tag) || std::any_of(known.begin(), known.end(),
                                                   [&](const std::string& m) { return with_reason(tag, m); }))
        << "the manual names a message the code does not say: " << tag;
  }
  for (const std::string& m : messages) {
    EXPECT_TRUE(std::any_of(
        named.begin(), named.end(),
        [&](const std::string& tag) { return tag == m || with_reason(tag, m) || tag.ends_with(": " + m); }))
        << "the manual's DIAGNOSTICS does not name: " << m;
  }
}

// The SYNOPSIS gives each form's options as its usage line does; each
// form's list of options has an item for every option of its help, in its
// order, with its value as the help shows it.
TEST(Manual, OptionsAreTheTablesOptions) {
  using trevok::cli::form;
  const std::vector<std::string> lines = manual_lines();
  std::vector<std::string> synopsis(1);
  for (const std::string& l : section(lines, "SYNOPSIS")) {
    if (l == ".br") {
      synopsis.emplace_back();
      continue;
    }
    const std::string text = line_text(l);
    std::string& s = synopsis.back();
    s += (s.empty() || s.ends_with('\x01') || text.empty() ? "" : " ") + text;
    if (continued(l)) {
      s += '\x01';
    }
  }
  for (std::string& s : synopsis) {
    std::erase(s, '\x01');
  }
  const struct {
    std::size_t line;
    form f;
    bool image;
  } usages[] = {{0, form::single, false},
                {1, form::collection, false},
                {2, form::single, true},
                {3, form::merge, false}};
  ASSERT_GE(synopsis.size(), std::size(usages));
  for (const auto& u : usages) {
    std::string words = "trevok";
    for (const std::string_view w : trevok::cli::usage_options(u.f, u.image)) {
      words += ' ';
      words += w;
    }
    EXPECT_TRUE(synopsis[u.line].starts_with(words + ' ')) << synopsis[u.line] << "\nis not\n" << words;
  }

  const struct {
    const char* section;
    form f;
  } lists[] = {{"OPTIONS", form::single}, {"COLLECTIONS", form::collection}, {"MERGING READS", form::merge}};
  for (const auto& l : lists) {
    EXPECT_EQ(tags(section(lines, l.section)), strings(trevok::cli::option_labels(l.f))) << l.section;
  }
}
