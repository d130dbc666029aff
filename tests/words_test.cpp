// The ground floor's words: the drive's rules over what it finds of a
// sector (the error byte, the first fault in the order a drive meets them,
// the ID the DOS reads from track 18), and the messages' placeholders,
// filled in the order they stand, whole words only, none misspelt.
#include "words/words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

using trevok::words::dos_id;
using trevok::words::header_checksum;
using trevok::words::sector_facts;

// A sector a drive reads without fault on a disk of ID "AB".
sector_facts sound_sector() {
  sector_facts f;
  f.held = true;
  f.header_found = true;
  f.id_decoded = true;
  f.id1 = 'A';
  f.id2 = 'B';
  return f;
}

TEST(ErrorByte, TheFirstFaultADriveMeets) {
  const dos_id disk{'A', 'B', 0};
  const auto with = [](auto edit) {
    sector_facts f = sound_sector();
    edit(f);
    return f;
  };
  const struct {
    const char* what;
    sector_facts facts;
    std::uint8_t error;
  } cases[] = {
      {"sound", sound_sector(), TREVOK_SECTOR_OK},
      // No sync hides everything else on the track.
      {"no sync, header and data bad too", with([](sector_facts& f) {
         f.no_sync = true;
         f.header_found = false;
         f.data = TREVOK_DATA_BAD_CODE;
       }),
       TREVOK_NO_SYNC},
      {"not held", sector_facts{}, TREVOK_HEADER_NOT_FOUND},
      {"held, header not found, its checksum wrong", with([](sector_facts& f) {
         f.header_found = false;
         f.checksum = header_checksum::wrong;
       }),
       TREVOK_HEADER_NOT_FOUND},
      {"checksum wrong, ID another disk's", with([](sector_facts& f) {
         f.checksum = header_checksum::wrong;
         f.id1 = 'X';
       }),
       TREVOK_HEADER_CHECKSUM},
      {"checksum unchecked, ID decoded",
       with([](sector_facts& f) { f.checksum = header_checksum::unchecked; }), TREVOK_HEADER_CHECKSUM},
      // ID bytes that do not decode match no ID, whatever the checksum.
      {"checksum unchecked, ID undecoded", with([](sector_facts& f) {
         f.checksum = header_checksum::unchecked;
         f.id_decoded = false;
       }),
       TREVOK_ID_MISMATCH},
      {"second ID byte another", with([](sector_facts& f) { f.id2 = 'C'; }), TREVOK_ID_MISMATCH},
      {"ID mismatch before a bad data block", with([](sector_facts& f) {
         f.id1 = 'Z';
         f.data = TREVOK_DATA_BAD_CODE | TREVOK_DATA_BAD_MARK | TREVOK_DATA_BAD_CHECKSUM;
       }),
       TREVOK_ID_MISMATCH},
      {"bad code before the mark and the checksum", with([](sector_facts& f) {
         f.data = TREVOK_DATA_BAD_CODE | TREVOK_DATA_BAD_MARK | TREVOK_DATA_BAD_CHECKSUM;
       }),
       TREVOK_DATA_CODE},
      {"bad mark before the checksum",
       with([](sector_facts& f) { f.data = TREVOK_DATA_BAD_MARK | TREVOK_DATA_BAD_CHECKSUM; }),
       TREVOK_DATA_NOT_FOUND},
      {"checksum alone", with([](sector_facts& f) { f.data = TREVOK_DATA_BAD_CHECKSUM; }),
       TREVOK_DATA_CHECKSUM},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trevok::words::error_byte(c.facts, disk), c.error) << c.what;
  }
}

// The report's findings are the header's checksum and the data block's
// faults, the header's as one of "wrong" or "unchecked".
TEST(Findings, HeaderChecksumAndDataBits) {
  sector_facts f = sound_sector();
  EXPECT_EQ(trevok::words::findings(f), 0);
  f.checksum = header_checksum::unchecked;
  f.data = TREVOK_DATA_BAD_MARK;
  EXPECT_EQ(trevok::words::findings(f), TREVOK_HEADER_UNCHECKED | TREVOK_DATA_BAD_MARK);
  f.checksum = header_checksum::wrong;
  EXPECT_EQ(trevok::words::findings(f), TREVOK_HEADER_BAD_CHECKSUM | TREVOK_DATA_BAD_MARK);
}

TEST(DosId, EighteenZeroThenTheFirstOfTrack18ThenTheGiven) {
  std::vector<sector_facts> track(19);
  const auto at = [&](std::size_t s, std::uint8_t first, bool decoded, bool held = true) {
    track[s].held = held;
    track[s].id_decoded = decoded;
    track[s].id1 = first;
    track[s].id2 = '2';
  };
  const auto read = [&] { return trevok::words::read_dos_id(track, 'G', 'H'); };
  dos_id id = read();
  EXPECT_EQ(id.first, 'G');
  EXPECT_EQ(id.second, 'H');
  EXPECT_EQ(id.from, trevok::words::dos_id_given);

  at(7, 'N', false);       // held, its ID undecoded: passed over
  at(9, 'X', true, false); // not held: passed over
  at(12, 'L', true);
  at(15, 'M', true);
  id = read();
  EXPECT_EQ(id.first, 'L');
  EXPECT_EQ(id.second, '2');
  EXPECT_EQ(id.from, 12);

  at(0, 'K', true);
  id = read();
  EXPECT_EQ(id.first, 'K');
  EXPECT_EQ(id.from, 0);
}

} // namespace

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
  const std::set<std::string_view> names = {"A", "G64", "D64", "DAT", "DOS", "ID", "WARNING", "XML", "SHA"};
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
