// The messages' placeholders: filled in the order they stand, whole words
// only, and none misspelt in the list.
#include "words/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace words = trevok::words;

TEST(Words, PlaceholdersFilledInOrderAsWholeWords) {
  const struct {
    std::string_view text;
    std::initializer_list<std::string_view> values;
    std::string filled;
  } cases[] = {
      {"Track T sector S: reads back", {"18", "0"}, "Track 18 sector 0: reads back"},
      {"NAME differs from OTHER in N of M.", {"b", "a", "3", "9"}, "b differs from a in 3 of 9."},
      {"Cannot open G64 image NAME.",
       {"NAME T"},
       "Cannot open G64 image NAME T."}, // a value is not filled again
      {"it is FILE, which ARCHIVE writes.", {"x"}, "it is x, which ARCHIVE writes."},
      {"NAMES NAME_ TNAME G64 T.", {"1", "2"}, "NAMES NAME_ TNAME G64 1."},
      {"no part 1", {}, "no part 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words::filled(c.text, c.values), c.filled) << c.text;
  }
  EXPECT_EQ(words::line(words::message::other_disk_id, {"b", "XY (0x58 0x59)", "a", "ER (0x45 0x52)"}),
            "Not the same disk: b reads disk ID XY (0x58 0x59), a reads ER (0x45 0x52).\n");
}

// A reason stands before the line's last ".", its own "." ending it.
TEST(Words, AReasonBeforeTheLastStop) {
  const struct {
    std::string line;
    std::string_view reason;
    std::string out;
  } cases[] = {
      {"Cannot write track data.\n", "No space left on device",
       "Cannot write track data: No space left on device.\n"},
      {"Cannot write summary s.\n", "it is a, which this run reads.",
       "Cannot write summary s: it is a, which this run reads.\n"},
      {"Cannot write summary s.\n", "", "Cannot write summary s.\n"},
      {"no part 1\n", "No such file or directory", "no part 1\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(words::with_reason(c.line, c.reason), c.out) << c.line;
  }
}

// A word in capitals in a message is a placeholder or one of the disk's
// and the formats' own: a misspelt placeholder would be printed as it is.
TEST(Words, EveryWordInCapitalsIsAPlaceholderOrAName) {
  const std::set<std::string_view> names = {"A", "G64", "D64", "DAT", "DOS", "ID", "WARNING", "XML"};
  for (const std::string_view text : words::message_texts) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = at;
      while (end < text.size() && words::is_word_byte(text[end])) {
        ++end;
      }
      const std::string_view word = text.substr(at, end - at);
      if (!word.empty() &&
          std::all_of(word.begin(), word.end(), [](char c) { return !(c >= 'a' && c <= 'z'); }) &&
          std::any_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        EXPECT_TRUE(names.contains(word) ||
                    std::find(std::begin(words::placeholders), std::end(words::placeholders), word) !=
                        std::end(words::placeholders))
            << word << " in " << text;
      }
      at = end == at ? at + 1 : end;
    }
  }
}
