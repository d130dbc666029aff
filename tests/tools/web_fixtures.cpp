// web_fixtures DIR: writes the page's test archives as part files, made by
// the fixture builder: DIR/damaged/N!!damaged.prg with damage of every kind
// the disk map shows, and DIR/damaged.json saying which state each sector
// must show (from what the builder put in, not from the converter); and
// DIR/forty/N!!forty.prg, a whole 40-track disk to time; DIR/oddid, whose
// disk ID is a control byte and a byte above 0x7F; DIR/unsound, whose every
// header is damaged; and DIR/collection, four archives in folders (one the
// same disk as another, one missing its last part); DIR/idwrong, whose
// headers but track 18's hold another disk's ID; DIR/reads, two reads of
// one disk damaged on other sectors, and DIR/twodisks, two disks;
// DIR/samefiles, one disk's files on two disks of other IDs.
#include "fixture.h"
#include "reference_gcr.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: web_fixtures DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "damaged");
  std::filesystem::create_directories(dir / "forty");

  std::map<std::pair<int, int>, std::string> state; // every sector not listed is generated
  fixture::sixpack_options o;
  o.id1 = 'W';
  o.id2 = 'B';
  o.stored = [](int t) { return t == 3 ? 12 : ref::sectors_on(t); };
  o.edit_header = [](int t, int s, fixture::bytes& h) {
    if (t == 1 && s == 4) {
      h[3] = 9; // '!'
    }
    if (t == 1 && s == 5) {
      h[4] = 'X';
      h[5] = 'Y'; // '-'
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
    }
  };
  o.edit_block = [](int t, int s, fixture::bytes& b) {
    if (t == 2 && s == 7) {
      b[0] = 0x08; // data block mark
    }
    if (t == 2 && s == 8) {
      b[257] ^= 0x01; // data checksum
    }
  };
  o.edit_gcr = [](int t, int s, fixture::bytes& line) {
    if (t == 5 && s == 0) {
      line[17] = 0x00; // no GCR code
    }
  };
  const int tracks = 6;
  for (int t = 1; t <= tracks; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      state[{t, s}] = (t == 3 && s >= 12) ? "generated" : "sound";
    }
  }
  state[{1, 4}] = state[{1, 5}] = "header";
  state[{2, 7}] = state[{2, 8}] = state[{5, 0}] = "data";
  fixture::write_parts(dir / "damaged", "damaged", fixture::build_sixpack(fixture::patterned_d64(tracks), o));

  std::map<std::string, int> counts = {{"sound", 0}, {"header", 0}, {"data", 0}, {"generated", 0}};
  std::ofstream json(dir / "damaged.json");
  json << "{\"cells\":{";
  bool first = true;
  for (int t = 1; t <= 42; ++t) {
    for (int s = 0; s < ref::sectors_on(t); ++s) {
      const auto found = state.find({t, s});
      const std::string st = found == state.end() ? "generated" : found->second;
      ++counts[st];
      json << (first ? "" : ",") << '"' << t << '-' << s << "\":\"" << st << '"';
      first = false;
    }
  }
  json << "},\"counts\":{";
  first = true;
  for (const auto& [name, n] : counts) {
    json << (first ? "" : ",") << '"' << name << "\":" << n;
    first = false;
  }
  json << "}}\n";

  fixture::sixpack_options whole;
  whole.id1 = '4';
  whole.id2 = '0';
  fixture::write_parts(dir / "forty", "forty", fixture::build_sixpack(fixture::patterned_d64(40), whole));

  for (const char* sub : {"oddid", "unsound", "collection/side a", "collection/b", "collection/c"}) {
    std::filesystem::create_directories(dir / sub);
  }
  fixture::sixpack_options odd;
  odd.id1 = 0x07;
  odd.id2 = 0xC1;
  fixture::write_parts(dir / "oddid", "oddid", fixture::build_sixpack(fixture::patterned_d64(35), odd));

  fixture::sixpack_options unsound;
  unsound.edit_header = [](int, int, fixture::bytes& h) { h[0] = 0x09; }; // no header mark: '!'
  fixture::write_parts(dir / "unsound", "unsound",
                       fixture::build_sixpack(fixture::patterned_d64(35), unsound));

  const fixture::bytes one = fixture::build_sixpack(fixture::patterned_d64(35), whole);
  fixture::write_parts(dir / "collection" / "side a", "one", one);
  fixture::write_parts(dir / "collection" / "c", "three", one);
  for (int p = 1; p <= 6; ++p) {
    const std::string n = std::to_string(p);
    std::filesystem::copy_file(dir / "damaged" / (n + "!!damaged.prg"),
                               dir / "collection" / "b" / (n + "!!two.prg"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  fixture::write_parts(dir / "collection" / "c", "four", one);
  std::filesystem::remove(dir / "collection" / "c" / "6!!four.prg");

  // Every header off track 18 with the ID of another disk: a sound
  // sector read with a disk ID mismatch (error 0B) nearly everywhere.
  fixture::sixpack_options other = whole;
  other.edit_header = [](int t, int, fixture::bytes& h) {
    if (t != 18) {
      h[4] = 'X';
      h[5] = 'Y';
      h[1] = static_cast<std::uint8_t>(h[2] ^ h[3] ^ h[4] ^ h[5]);
    }
  };
  std::filesystem::create_directories(dir / "idwrong");
  fixture::write_parts(dir / "idwrong", "idwrong", fixture::build_sixpack(fixture::patterned_d64(35), other));
  // Two reads of one disk, each damaged where the other is sound (reads/,
  // reada and readb), and two disks of other IDs (twodisks/).
  std::filesystem::create_directories(dir / "reads");
  std::filesystem::create_directories(dir / "twodisks");
  const fixture::d64 read_disk = fixture::patterned_d64(35);
  for (const auto& [name, damaged_at] : {std::pair<const char*, std::array<int, 4>>{"reada", {1, 3, 5, 2}},
                                         std::pair<const char*, std::array<int, 4>>{"readb", {2, 4, 7, 1}}}) {
    fixture::sixpack_options o = whole;
    const std::array<int, 4> at = damaged_at;
    o.edit_block = [at](int t, int s, fixture::bytes& b) {
      if ((t == at[0] && s == at[1]) || (t == at[2] && s == at[3])) {
        b[257] ^= 0x01; // the data checksum
      }
    };
    fixture::write_parts(dir / "reads", name, fixture::build_sixpack(read_disk, o));
  }
  fixture::write_parts(dir / "twodisks", "first", one);
  fixture::sixpack_options second = whole;
  second.id1 = 'Z';
  second.id2 = 'Q';
  fixture::write_parts(dir / "twodisks", "second",
                       fixture::build_sixpack(fixture::patterned_d64(35), second));
  // One disk's files on two disks (tests/fixtures/cc1541.d64, and the same
  // under another disk ID): samefiles/first/disk and samefiles/second/disk.
  fixture::d64 files_disk = fixture::read_d64(std::filesystem::path(TREVOK_FIXTURES) / "cc1541.d64");
  constexpr std::size_t bam_at = 0x16500; // track 18, sector 0: the disk ID at 0xA2
  for (const auto& [sub, id] : {std::pair<const char*, std::array<std::uint8_t, 2>>{"first", {0, 0}},
                                std::pair<const char*, std::array<std::uint8_t, 2>>{"second", {'Q', 'Z'}}}) {
    if (id[0] != 0) {
      files_disk.data[bam_at + 0xA2] = id[0];
      files_disk.data[bam_at + 0xA3] = id[1];
    }
    fixture::sixpack_options o;
    o.id1 = files_disk.data[bam_at + 0xA2];
    o.id2 = files_disk.data[bam_at + 0xA3];
    std::filesystem::create_directories(dir / "samefiles" / sub);
    fixture::write_parts(dir / "samefiles" / sub, "disk", fixture::build_sixpack(files_disk, o));
  }
  return json ? 0 : 1;
}
