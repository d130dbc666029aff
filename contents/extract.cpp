// The files out of the disk: each entry's chain of blocks read as a drive
// reads it, its name on a host file system, its row of the manifest, and
// the bytes the disk's content fingerprint is made of.
#include "contents/contents.h"

#include "g64/g64.h"

#include <algorithm>
#include <cctype>

namespace trevok::contents {

namespace {

// A block's link: track, then sector (of the last block: the pointer to
// its last data byte).
constexpr std::size_t link_sector_at = 1;
constexpr std::uint8_t name_pad = 0xA0;
// Also the highest type extract_files accepts.
constexpr int rel_type = 4;

constexpr std::array<const char*, 5> type_endings = {"", ".seq", ".prg", ".usr", ".rel"};
constexpr std::array<const char*, 5> type_names = {"DEL", "SEQ", "PRG", "USR", "REL"};

// The characters Windows refuses in a name, beside the control bytes.
constexpr std::string_view windows_refused = "<>:\"\\|?*";
// Names Windows gives to devices, with any ending.
constexpr std::array<std::string_view, 22> windows_devices = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

// The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
std::string folded(std::string_view name) {
  std::string f(name);
  for (char& c : f) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return f;
}

bool same_name(std::string_view a, std::string_view b, host system) {
  return system == host::windows ? folded(a) == folded(b) : a == b;
}

std::string where(block b) { return std::to_string(b.track) + "/" + std::to_string(b.sector); }

} // namespace

// 683 - 19 = 664 on 35 tracks, 768 - 19 = 749 on 40.
std::size_t data_blocks(int tracks) {
  return d64_sectors(tracks) - static_cast<std::size_t>(g64::sectors_on_track(directory_track));
}

// `tracks` must be the count read_directory was given, since the blocks were checked against it
// and are not checked again here. `dir` has to outlive the result with its entries unmoved,
// because each file keeps a pointer to its entry.
std::vector<file> extract_files(std::span<const std::uint8_t> d64, int tracks, const directory& dir) {
  std::vector<file> files;
  const std::size_t most = data_blocks(tracks);
  std::size_t index = 0;
  for (const chain_sector& cs : dir.chain) {
    for (const entry& e : cs.entries) {
      // Counted before the type test, so skipped entries leave gaps: a closed DEL followed by a
      // PRG gives the PRG index 2.
      ++index;
      const int type = e.type & type_mask;
      if (type == 0 || type > rel_type) {
        continue;
      }
      file f;
      f.index = index;
      f.from = &e;
      const std::vector<block>& blocks = e.file.blocks;
      bool cut = false;
      for (std::size_t i = 0; i < blocks.size() && !cut; ++i) {
        // Reached only when there is a further block, so a chain of exactly 664 still passes on 35
        // tracks. A longer one is possible because a chain may run through track 18.
        if (i == most) {
          f.end = file_end::too_long;
          cut = true;
        } else if (error_byte_of(d64, tracks, blocks[i]) != TREVOK_SECTOR_OK) {
          // The bytes of the blocks before the damaged one stay in the file.
          f.end = file_end::damaged;
          f.at = blocks[i];
          cut = true;
        } else {
          const auto sector = d64.subspan(d64_offset(blocks[i].track, blocks[i].sector), sector_size);
          std::size_t size = data_per_block;
          // Only a proper last block holds an end pointer. Where the chain broke off, the final
          // block's link still names another sector, so its full 254 bytes are taken.
          if (i + 1 == blocks.size() && e.file.end == TREVOK_CHAIN_LAST_BLOCK) {
            const std::size_t last = sector[link_sector_at];
            // The pointer counts from the start of the sector: 2 gives 1 byte, 255 gives 254.
            size = last < link_size ? 0 : last - link_size + 1;
          }
          const auto data = sector.subspan(link_size, size);
          f.bytes.insert(f.bytes.end(), data.begin(), data.end());
        }
      }
      // A cut found while reading outranks the way the chain itself ended.
      if (!cut) {
        switch (e.file.end) {
        // An entry whose first track is 0 has no blocks and arrives here too, as a file of 0
        // bytes.
        case TREVOK_CHAIN_LAST_BLOCK:
          f.end = (e.type & type_closed) != 0 ? file_end::complete : file_end::not_closed;
          break;
        case TREVOK_CHAIN_OFF_DISK: f.end = file_end::off_disk; break;
        case TREVOK_CHAIN_COMES_BACK: f.end = file_end::loops; break;
        }
      }
      files.push_back(std::move(f));
    }
  }
  return files;
}

std::string file_end_text(const file& f) {
  switch (f.end) {
  case file_end::complete: return "complete";
  case file_end::not_closed: return "not closed";
  case file_end::loops: return "loops";
  case file_end::off_disk: return "links off the disk";
  case file_end::damaged: return "damaged sector " + where(f.at);
  case file_end::too_long: break;
  }
  return "too long";
}

// Works in a fixed order: replace characters, mend Windows names, fill an empty base, add the
// ending, then number duplicates. Since the number goes in last, the name returned is one that
// `taken` does not hold.
std::string host_name(const entry& e, host system, std::span<const std::string> taken) {
  std::string base;
  for (const std::uint8_t c : e.name) {
    if (c == name_pad) {
      break;
    }
    const char ch = ascii_of(c);
    const bool refused = ch == '/' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F ||
                         (system == host::windows && windows_refused.find(ch) != std::string_view::npos);
    base += refused ? '_' : ch;
  }
  if (system == host::windows) {
    // Windows drops a name's trailing dots and spaces.
    for (auto it = base.rbegin(); it != base.rend() && (*it == '.' || *it == ' '); ++it) {
      *it = '_';
    }
    // A device's name is one whatever ending follows it: "NUL.TXT" too.
    const std::size_t stem = std::min(base.find('.'), base.size());
    // Folded for the comparison only; the base keeps its own case.
    const std::string device = folded(std::string_view(base).substr(0, stem));
    if (std::find(windows_devices.begin(), windows_devices.end(), device) != windows_devices.end()) {
      // The '_' goes before the first dot, since "nul.txt_" would still name the device. "nul.txt"
      // becomes "nul_.txt", and "con" becomes "con_".
      base.insert(stem, 1, '_');
    }
  }
  // Happens when the name's first byte is already 0xA0.
  if (base.empty()) {
    base.push_back('_');
  }
  // The remainder keeps types 5 to 7 inside the table, so at() cannot throw.
  const std::string ending =
      type_endings.at(static_cast<std::size_t>(e.type & type_mask) % type_endings.size());
  std::string name = base + ending;
  // Endings take part in the comparison: "game.seq" does not clash with "game.prg", but a second
  // "game.prg" becomes "game (2).prg". The loop ends because `taken` is finite and each number
  // gives a new name.
  for (int n = 2; std::any_of(taken.begin(), taken.end(),
                              [&](const std::string& t) { return same_name(t, name, system); });
       ++n) {
    name = base;
    name += " (";
    name += std::to_string(n);
    name += ')';
    name += ending;
  }
  return name;
}

std::vector<std::string> host_names(std::span<const file> files, host system) {
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const file& f : files) {
    // The names made so far serve as `taken`, so the earlier file keeps the plain name and the
    // result depends on the order.
    names.push_back(host_name(*f.from, system, names));
  }
  return names;
}

// The values must stay in the order of manifest_columns. The blocks figure is the directory's
// claim and the bytes figure is what was extracted, so the two need not agree.
std::array<std::string, manifest_columns.size()> manifest_row(const file& f, const std::string& host_name,
                                                              const std::string& sha1) {
  const entry& e = *f.from;
  const int type = e.type & type_mask;
  return {std::to_string(f.index),
          ascii_name(e.name),
          host_name,
          type_names.at(static_cast<std::size_t>(type) % type_names.size()),
          std::to_string(e.blocks),
          std::to_string(f.bytes.size()),
          sha1,
          where({e.track, e.sector}),
          file_end_text(f),
          type == rel_type ? std::to_string(e.record_length) : std::string()};
}

// The length in front of the data keeps file boundaries distinct: "AB" then "C" differs from "A"
// then "BC". Masking the type leaves out the locked and closed bits. How a file ended is not
// recorded, so a cut file counts with the bytes it has.
std::vector<std::uint8_t> fingerprint_bytes(std::span<const file> files) {
  std::vector<std::uint8_t> bytes;
  for (const file& f : files) {
    bytes.push_back(static_cast<std::uint8_t>(f.from->type & type_mask));
    const auto size = static_cast<std::uint32_t>(f.bytes.size());
    // Lowest byte first, whatever the host's byte order: 258 gives 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) {
      bytes.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
  }
  return bytes;
}

} // namespace trevok::contents
