// Logiqx XML, read by expat as it streams: the header's name, each game's
// (or machine's) roms.  No entity is ever declared or expanded: a DAT that
// declares one is refused, so that no definition can make a few bytes grow
// into many; external entities are never read.
#include "dat/build.h"

#ifdef TREVOK_HAVE_EXPAT
#include <expat.h>
#endif

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace trevok::dat {

#ifdef TREVOK_HAVE_EXPAT

// Streams a DAT through expat once and fills the caller's catalogue from the callbacks.
// read_logiqx creates the parser and passes one reader to every callback as user data. The stack
// of open elements in it gives an element its meaning: on_start pushes, on_end pops, and the depth
// tells a game or a rom from a namesake elsewhere. The first failure is kept in the reader and
// ends the parse; games and roms handed on before it are not taken back here.
bool reads_xml() { return true; }

namespace {

constexpr std::size_t deepest = 32;                 // elements within elements
constexpr std::size_t chunk = std::size_t{1} << 20; // the bytes given to expat at a time

struct reader {
  XML_Parser parser = nullptr;
  catalogue& c;
  std::vector<std::string> open; // the elements open, the root first
  std::string text;              // the header's name, as it comes
  bool in_game = false;
  std::optional<fault> failed;

  // Keeps the first fault only, since a callback can still run after the stop. XML_FALSE makes the
  // stop final, so XML_Parse returns an error and read_logiqx leaves its loop.
  void stop(std::string what) {
    if (!failed) {
      failed = fault{static_cast<std::size_t>(XML_GetCurrentLineNumber(parser)), std::move(what)};
    }
    XML_StopParser(parser, XML_FALSE);
  }
  // Exactly three open: text in an element nested inside the name is not part of it. The root
  // needs no test, as on_start admits only "datafile".
  bool header_name() const { return open.size() == 3 && open[1] == "header" && open[2] == "name"; }
};

const char* attribute(const XML_Char** attributes, const char* name) {
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    if (std::strcmp(a[0], name) == 0) {
      return a[1];
    }
  }
  return nullptr;
}

// A missing attribute and an empty one both give "", so add_rom cannot tell them apart.
std::string value(const XML_Char** attributes, const char* name) {
  const char* v = attribute(attributes, name);
  return v == nullptr ? std::string() : std::string(v);
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  reader& r = *static_cast<reader*>(data);
  const std::string element = name;
  for (const XML_Char** a = attributes; *a != nullptr; a += 2) {
    if (std::strlen(a[1]) > value_limit) {
      r.stop(build::too_long());
      return;
    }
  }
  if (r.open.empty() && element != "datafile") {
    r.stop(words::text(words::message::dat_root, {std::string_view(element).substr(0, 64)}));
    return;
  }
  // Tested before the push: the 32nd nested element is accepted, the 33rd refused.
  if (r.open.size() == deepest) {
    r.stop(words::text(words::message::dat_elements_deep, {std::to_string(deepest)}));
    return;
  }
  r.open.push_back(element);
  if (r.open.size() == 2 && (element == "game" || element == "machine")) {
    const char* game = attribute(attributes, "name");
    if (game == nullptr) {
      r.stop(words::text(words::message::dat_game_unnamed));
      return;
    }
    build::begin_game(r.c, game);
    r.in_game = true;
  } else if (element == "rom" && r.open.size() == 3 && r.in_game) {
    const build::rom_text rom{value(attributes, "name"), value(attributes, "size"), value(attributes, "crc"),
                              value(attributes, "md5"), value(attributes, "sha1")};
    if (std::optional<std::string> wrong = build::add_rom(r.c, rom)) {
      r.stop(std::move(*wrong));
    }
  } else if (element == "rom" && !r.in_game) {
    // Reached at any depth outside a game, such as a rom in the header. One nested deeper within a
    // game, at depth 4 say, matches neither branch and is ignored.
    r.stop(words::text(words::message::dat_rom_outside));
  }
}

void XMLCALL on_end(void* data, const XML_Char*) {
  reader& r = *static_cast<reader*>(data);
  // Both tests need the closing element still on the stack, so the pop comes last.
  if (r.header_name()) {
    r.c.name = r.text;
  }
  if (r.open.size() == 2) {
    r.in_game = false;
  }
  r.open.pop_back();
}

void XMLCALL on_text(void* data, const XML_Char* s, int length) {
  reader& r = *static_cast<reader*>(data);
  if (r.header_name()) {
    // Expat may deliver one name in several pieces, so the limit applies to their sum.
    if (r.text.size() + static_cast<std::size_t>(length) > value_limit) {
      r.stop(build::too_long());
      return;
    }
    r.text.append(s, static_cast<std::size_t>(length));
  }
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                       const XML_Char*, const XML_Char*, const XML_Char*) {
  static_cast<reader*>(data)->stop(words::text(words::message::dat_entity));
}

} // namespace

namespace build {

std::optional<fault> read_logiqx(std::span<const std::uint8_t> bytes, catalogue& c) {
  reader r{XML_ParserCreate(nullptr), c, {}, {}, false, std::nullopt};
  if (r.parser == nullptr) {
    return fault{1, words::text(words::message::dat_no_memory)};
  }
  XML_SetUserData(r.parser, &r);
  XML_SetElementHandler(r.parser, on_start, on_end);
  XML_SetCharacterDataHandler(r.parser, on_text);
  XML_SetEntityDeclHandler(r.parser, on_entity);
  XML_SetParamEntityParsing(r.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  std::size_t at = 0;
  // Runs once even for empty input, so that expat gets its final call and reports the missing
  // root.
  do {
    const std::size_t n = std::min(chunk, bytes.size() - at);
    // 2.5 MiB goes in as 1, 1 and 0.5 MiB, with only the third call marked last; exactly 1 MiB
    // takes a single call.
    const bool last = at + n == bytes.size();
    if (XML_Parse(r.parser, reinterpret_cast<const char*>(bytes.data() + at), static_cast<int>(n),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      // A callback's own fault says more than expat's "aborted" error, so expat's message serves
      // only where no callback stopped the parse.
      if (!r.failed) {
        r.failed = fault{static_cast<std::size_t>(XML_GetCurrentLineNumber(r.parser)),
                         XML_ErrorString(XML_GetErrorCode(r.parser))};
      }
      break;
    }
    at += n;
  } while (at < bytes.size());
  XML_ParserFree(r.parser);
  return r.failed;
}

} // namespace build

#else

bool reads_xml() { return false; }

namespace build {

std::optional<fault> read_logiqx(std::span<const std::uint8_t>, catalogue&) {
  return fault{1, words::text(words::message::dat_no_xml)};
}

} // namespace build

#endif

} // namespace trevok::dat
