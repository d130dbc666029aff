// The C library on many threads at once: conversions and reads on separate
// results give, each, what the same call gives alone, and the library's
// words may be asked meanwhile.  Run under ThreadSanitizer too (the tsan
// preset), where any shared state the calls touch without a lock is a fault.
#include "trevok/trevok.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::bytes;

struct archive {
  std::string name;
  std::array<std::string, TREVOK_PARTS> names;
  std::array<bytes, TREVOK_PARTS> files;
  std::array<trevok_part, TREVOK_PARTS> parts{};
};

// What one disk's calls give: the image, the console text, the JSON report
// made in the run and made later, and the G64 and D64 read back.
struct outcome {
  int rc = 0;
  bytes image;
  std::string out, err, json, json_later, read_g64, read_d64;
  bool operator==(const outcome&) const = default;
};

// A text of the result, or "(none)" where it gives NULL.
std::string text_of(const trevok_result* result, const char* (*get)(const trevok_result*, size_t*)) {
  size_t length = 0;
  const char* text = get(result, &length);
  return text == nullptr ? "(none)" : std::string(text, length);
}

outcome run(const archive& a) {
  outcome o;
  o.image.assign(TREVOK_IMAGE_SIZE, 0);
  trevok_result* result = nullptr;
  o.rc = trevok_convert(a.name.c_str(), a.parts.data(), o.image.data(), o.image.size(), TREVOK_CONTENTS,
                        &result);
  o.out = text_of(result, trevok_result_out);
  o.err = text_of(result, trevok_result_err);
  o.json = text_of(result, trevok_result_json);
  size_t d64_size = 0;
  const unsigned char* d64 = trevok_result_d64(result, &d64_size);
  const bytes d64_copy = d64 == nullptr ? bytes{} : bytes(d64, d64 + d64_size);
  trevok_result_free(result);

  result = nullptr;
  trevok_convert(a.name.c_str(), a.parts.data(), o.image.data(), o.image.size(),
                 TREVOK_CONTENTS | TREVOK_JSON_LATER, &result);
  trevok_result_make_json(result);
  o.json_later = text_of(result, trevok_result_json);
  trevok_result_free(result);

  result = nullptr;
  trevok_read_g64("disk.g64", o.image.data(), o.image.size(), TREVOK_CONTENTS, &result);
  o.read_g64 = text_of(result, trevok_result_out) + text_of(result, trevok_result_json);
  trevok_result_free(result);

  result = nullptr;
  trevok_read_d64("disk.d64", d64_copy.data(), d64_copy.size(), TREVOK_CONTENTS, &result);
  o.read_d64 = text_of(result, trevok_result_listing);
  trevok_result_free(result);
  return o;
}

archive from_files(const std::string& name, const std::filesystem::path& dir) {
  archive a;
  a.name = name;
  for (std::size_t p = 0; p < TREVOK_PARTS; ++p) {
    a.names[p] = std::to_string(p + 1) + "!!" + name + ".prg";
    a.files[p] = fixture::read_file(dir / a.names[p]);
  }
  return a;
}

archive from_bytes(const std::string& name, const bytes& data) {
  archive a;
  a.name = name;
  const std::size_t share = (data.size() + TREVOK_PARTS - 1) / TREVOK_PARTS;
  for (std::size_t p = 0; p < TREVOK_PARTS; ++p) {
    a.names[p] = std::to_string(p + 1) + "!!" + name + ".prg";
    a.files[p] = {0x01, 0x08, static_cast<std::uint8_t>(p)};
    const std::size_t begin = std::min(data.size(), p * share);
    const std::size_t end = std::min(data.size(), begin + share);
    a.files[p].insert(a.files[p].end(), data.begin() + static_cast<std::ptrdiff_t>(begin),
                      data.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return a;
}

void point_parts(archive& a) {
  for (std::size_t p = 0; p < TREVOK_PARTS; ++p) {
    a.parts[p] = {a.names[p].c_str(), a.files[p].data(), a.files[p].size()};
  }
}

} // namespace

// Eight threads, each converting and reading back the sample and a damaged
// disk in turn, asking the library's words between, each on its own
// results and buffers (the archives' bytes are shared, read only).
TEST(Threads, SeparateResultsInParallelGiveWhatEachGivesAlone) {
  std::vector<archive> disks;
  disks.push_back(from_files("sample", TREVOK_EXAMPLES));
  disks.push_back(from_bytes(
      "damaged", fixture::build_sixpack(fixture::patterned_d64(40), fixture::one_damage_a_sector())));
  disks.push_back(from_bytes("short", bytes(700, 0x55)));
  disks.back().files[3].resize(2); // fails: a part shorter than its prefix
  for (archive& a : disks) {
    point_parts(a);
  }
  std::vector<outcome> alone;
  alone.reserve(disks.size());
  for (const archive& a : disks) {
    alone.push_back(run(a));
  }
  ASSERT_EQ(alone[0].rc, TREVOK_OK) << alone[0].out << alone[0].err;
  ASSERT_NE(alone[0].json, alone[1].json);
  ASSERT_NE(alone[1].read_d64, "(none)");
  ASSERT_EQ(alone[2].rc, TREVOK_E_PART_ENDED);

  constexpr int threads = 8;
  constexpr int rounds = 3;
  std::vector<std::vector<outcome>> seen(threads);
  std::vector<std::string> words(threads);
  {
    std::vector<std::jthread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (int r = 0; r < rounds; ++r) {
          seen[t].push_back(run(disks[static_cast<std::size_t>(t + r) % disks.size()]));
          words[t] = std::string(trevok_strerror(TREVOK_E_G64_OFFSET)) + trevok_word(TREVOK_LIST_FINDING, 4) +
                     trevok_describe(TREVOK_LIST_REASON, 1);
        }
      });
    }
  }
  for (int t = 0; t < threads; ++t) {
    for (int r = 0; r < rounds; ++r) {
      EXPECT_TRUE(seen[t][r] == alone[static_cast<std::size_t>(t + r) % disks.size()])
          << "thread " << t << " round " << r;
    }
    EXPECT_EQ(words[t], words[0]);
  }
}
