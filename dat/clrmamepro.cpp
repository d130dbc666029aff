// The ClrMamePro text format: blocks of keys and values, read token by
// token, every block closed, every string closed on its line.
#include "dat/build.h"

#include <string>
#include <vector>

namespace trevok::dat::build {

namespace {

// Splits the text into tokens, groups them into nested pairs, and passes the pairs of each game
// block to begin_game and add_rom, which fill the catalogue. The outer loop and the recursion of
// read_block share one tokens object, so reading only moves forward. The first fault ends the read
// and is returned through every level, with whatever was added before it still in the catalogue.
// This limit bounds the recursion: a top-level block has depth 1, so depth 16 is read and depth 17
// refused.
constexpr std::size_t deepest = 16; // blocks within blocks

struct token {
  enum kind { open, close, word, string, end } what = end;
  std::string text;
  std::size_t line = 1;
};

class tokens {
public:
  explicit tokens(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // The next token, or the fault that stands in its place.
  std::optional<fault> next(token& t) {
    // Only '\n' raises the line, so a CR LF pair counts once.
    while (at_ < bytes_.size() && is_space(bytes_[at_])) {
      line_ += bytes_[at_] == '\n' ? 1 : 0;
      ++at_;
    }
    // Set after the white space is skipped, so the line is the token's own; at the end of the
    // bytes each further call gives `end` again.
    t = {token::end, {}, line_};
    if (at_ == bytes_.size()) {
      return std::nullopt;
    }
    const std::uint8_t c = bytes_[at_];
    if (c == '(' || c == ')') {
      t.what = c == '(' ? token::open : token::close;
      ++at_;
      return std::nullopt;
    }
    if (c == '"') {
      t.what = token::string;
      // There are no escapes: a backslash is kept as it is, and the next double quote ends the
      // string.
      for (++at_; at_ < bytes_.size() && bytes_[at_] != '"'; ++at_) {
        if (bytes_[at_] == '\n' || bytes_[at_] == '\r') {
          return fault{line_, words::text(words::message::dat_string_open)};
        }
        // Tested before the byte is added, so 4096 bytes pass and one more is a fault.
        if (t.text.size() == value_limit) {
          return fault{line_, too_long()};
        }
        t.text += static_cast<char>(bytes_[at_]);
      }
      if (at_ == bytes_.size()) {
        return fault{line_, words::text(words::message::dat_string_open)};
      }
      ++at_;
      return std::nullopt;
    }
    t.what = token::word;
    // The byte that ends a word is left for the next call, so `rom(` gives a word and then an
    // open.
    for (; at_ < bytes_.size() && !is_space(bytes_[at_]) && bytes_[at_] != '(' && bytes_[at_] != ')' &&
           bytes_[at_] != '"';
         ++at_) {
      if (t.text.size() == value_limit) {
        return fault{line_, too_long()};
      }
      t.text += static_cast<char>(bytes_[at_]);
    }
    return std::nullopt;
  }

private:
  static bool is_space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  }
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0, line_ = 1;
};

// One block's pairs, as far as a reader needs them: each value a word or a
// string, or a block of its own (its pairs read the same way).
struct pair {
  std::string key, value;
  // A vector may hold the type still being declared, which lets blocks nest by value.
  std::vector<pair> block;
  bool is_block = false;
  std::size_t line = 1;
};

// A key as a fault names it: its first 64 bytes.
std::string_view shown_key(const std::string& key) { return std::string_view(key).substr(0, 64); }

// Reads the pairs of a block whose "(" was read on line `opened`, up to its ")".
std::optional<fault> read_block(tokens& in, std::size_t opened, std::size_t depth, std::vector<pair>& pairs) {
  if (depth > deepest) {
    return fault{opened, words::text(words::message::dat_blocks_deep, {std::to_string(deepest)})};
  }
  for (;;) {
    token key;
    if (std::optional<fault> f = in.next(key)) {
      return f;
    }
    switch (key.what) {
    case token::close: return std::nullopt;
    case token::end: return fault{opened, words::text(words::message::dat_block_open)};
    case token::open: return fault{key.line, words::text(words::message::dat_block_for_key)};
    case token::word:
    case token::string: break;
    }
    token value;
    if (std::optional<fault> f = in.next(value)) {
      return f;
    }
    // The key's line is kept because a fault in a rom's values is reported there, after the whole
    // block has been read.
    pair p{key.text, value.text, {}, false, key.line};
    if (value.what == token::open) {
      p.is_block = true;
      if (std::optional<fault> f = read_block(in, value.line, depth + 1, p.block)) {
        return f;
      }
    } else if (value.what != token::word && value.what != token::string) {
      // Reached when ")" or the end of the bytes follows a key, as in `( name )`.
      return fault{key.line, words::text(words::message::dat_no_value, {shown_key(key.text)})};
    }
    pairs.push_back(std::move(p));
  }
}

// The first plain pair of that key wins; the pointer holds only while the vector is unchanged.
const pair* find(const std::vector<pair>& pairs, std::string_view key) {
  for (const pair& p : pairs) {
    if (p.key == key && !p.is_block) {
      return &p;
    }
  }
  return nullptr;
}

// A missing key reads as an empty value, which add_rom takes as not given for a size or hash.
std::string value_of(const std::vector<pair>& pairs, std::string_view key) {
  const pair* p = find(pairs, key);
  return p == nullptr ? std::string() : p->value;
}

} // namespace

std::optional<fault> read_clrmamepro(std::span<const std::uint8_t> bytes, catalogue& c) {
  tokens in(bytes);
  for (;;) {
    token head;
    if (std::optional<fault> f = in.next(head)) {
      return f;
    }
    if (head.what == token::end) {
      return std::nullopt;
    }
    if (head.what != token::word) {
      return fault{head.line, words::text(head.what == token::close ? words::message::dat_closes_nothing
                                                                    : words::message::dat_block_unnamed)};
    }
    token open;
    if (std::optional<fault> f = in.next(open)) {
      return f;
    }
    if (open.what != token::open) {
      return fault{head.line, words::text(words::message::dat_no_block, {shown_key(head.text)})};
    }
    std::vector<pair> pairs;
    if (std::optional<fault> f = read_block(in, open.line, 1, pairs)) {
      return f;
    }
    if (head.text == "clrmamepro") {
      // With no name here the catalogue's stays empty, and finish then takes the file's name.
      c.name = value_of(pairs, "name");
    } else if (head.text == "game" || head.text == "machine" || head.text == "resource") {
      const pair* name = find(pairs, "name");
      if (name == nullptr) {
        return fault{head.line, words::text(words::message::dat_game_unnamed)};
      }
      // Must come before the roms, since add_rom attaches each to the last game; the name may
      // still follow them in the text, as the block is already read.
      begin_game(c, name->value);
      for (const pair& p : pairs) {
        if (p.key != "rom" || !p.is_block) {
          continue;
        }
        const rom_text rom{value_of(p.block, "name"), value_of(p.block, "size"), value_of(p.block, "crc"),
                           value_of(p.block, "md5"), value_of(p.block, "sha1")};
        if (std::optional<std::string> wrong = add_rom(c, rom)) {
          return fault{p.line, std::move(*wrong)};
        }
      }
    }
  }
}

} // namespace trevok::dat::build
