// The ground floor: the drive's vocabulary, below every format, and the
// words a user reads.  What a drive finds of a sector, the error byte's and
// the disk ID's rules, the D64's layout (words/drive.h); the report's lists
// and layout in C (words/trevok/report.h, which the C API's header includes
// itself); and every message of the command line and the job, each written
// once (words/messages.def), as an enum of their ids and their texts, with
// the filling of a message's placeholders.  The manual page's DIAGNOSTICS
// names these texts; a test holds the two equal.
#ifndef TREVOK_WORDS_WORDS_H
#define TREVOK_WORDS_WORDS_H

#include "words/drive.h"
#include "words/messages.def"

#ifdef __cplusplus

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace trevok::words {

enum class message : unsigned char {
#define TREVOK_MESSAGE_ID_(id, text) id,
  TREVOK_MESSAGE_LIST(TREVOK_MESSAGE_ID_)
#undef TREVOK_MESSAGE_ID_
};

inline constexpr std::string_view message_texts[] = {
#define TREVOK_MESSAGE_TEXT_(id, text) text,
    TREVOK_MESSAGE_LIST(TREVOK_MESSAGE_TEXT_)
#undef TREVOK_MESSAGE_TEXT_
};

inline constexpr std::string_view placeholders[] = {
#define TREVOK_PLACEHOLDER_TEXT_(word) word,
    TREVOK_PLACEHOLDER_LIST(TREVOK_PLACEHOLDER_TEXT_)
#undef TREVOK_PLACEHOLDER_TEXT_
};

// A message's text as the list holds it, its placeholders unfilled.
constexpr std::string_view text_of(message m) { return message_texts[static_cast<std::size_t>(m)]; }

constexpr bool is_word_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The text with its placeholders, each a whole word, filled with `values`
// in the order they stand; one left without a value stays as it is.
inline std::string filled(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(text.size() + 32);
  const std::string_view* value = values.begin();
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_word_byte(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && is_word_byte(text[end])) {
      ++end;
    }
    const std::string_view word = text.substr(at, end - at);
    const bool placeholder =
        std::find(std::begin(placeholders), std::end(placeholders), word) != std::end(placeholders);
    if (placeholder && value != values.end()) {
      out += *value++;
    } else {
      out += word;
    }
    at = end;
  }
  return out;
}

// The message filled, a part of a line.
inline std::string text(message m, std::initializer_list<std::string_view> values = {}) {
  return filled(text_of(m), values);
}

// The message filled, as the console shows it: a line of its own.
inline std::string line(message m, std::initializer_list<std::string_view> values = {}) {
  return filled(text_of(m), values) + '\n';
}

// A message's line with a reason before its last ".": the system's
// ("Cannot write track data: No space left on device."), or another
// message that says why (its own "." ending the line); the line as it is
// where there is no reason or it ends otherwise.
inline std::string with_reason(std::string line, std::string_view reason) {
  if (reason.empty() || !line.ends_with(".\n")) {
    return line;
  }
  line.resize(line.size() - 2);
  line += ": ";
  line += reason;
  line += reason.ends_with('.') ? "\n" : ".\n";
  return line;
}

} // namespace trevok::words

#endif

#endif
