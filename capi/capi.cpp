// The C API: the core behind plain C types.
#include "trevok/trevok.h"

#include "core/core.h"

#include <cstddef>
#include <cstring>
#include <new>

// The layout the page's script reads (WebAssembly: 32-bit pointers).
static_assert(sizeof(trevok_sector) == 8 && sizeof(trevok_track) == 172 && sizeof(trevok_report) == 7232);
static_assert(offsetof(trevok_report, track) == 8 && offsetof(trevok_track, sector) == 4);
static_assert(sizeof(trevok_entry) == 42 && offsetof(trevok_entry, name) == 8 &&
              offsetof(trevok_entry, shown) == 24);

struct trevok_result {
  trevok::core::conversion conversion;
  bool contents = false; // asked for
};

extern "C" {

unsigned trevok_version(void) { return TREVOK_VERSION; }

const char* trevok_strerror(int code) { return trevok::core::error_name(code); }

int trevok_convert(const char* name, const trevok_part parts[TREVOK_PARTS], unsigned char* image,
                   size_t image_size, unsigned flags, trevok_result** result) {
  if (result != nullptr) {
    *result = nullptr;
  }
  if (name == nullptr || parts == nullptr || image == nullptr || image_size < TREVOK_IMAGE_SIZE) {
    return TREVOK_E_ARGUMENT;
  }
  trevok::core::request request;
  request.archive_name = name;
  request.findings = (flags & TREVOK_FINDINGS) != 0;
  request.contents = (flags & TREVOK_CONTENTS) != 0;
  for (std::size_t p = 0; p < trevok::core::part_count; ++p) {
    if (parts[p].name == nullptr || (parts[p].data == nullptr && parts[p].size != 0)) {
      return TREVOK_E_ARGUMENT;
    }
    request.parts[p] = {parts[p].name, {parts[p].data, parts[p].size}};
  }
  try {
    auto* r = new trevok_result{trevok::core::convert(request, trevok::core::image(image, TREVOK_IMAGE_SIZE)),
                                request.contents};
    const int error = r->conversion.error;
    if (result != nullptr) {
      *result = r;
    } else {
      delete r;
    }
    return error;
  } catch (const std::bad_alloc&) {
    return TREVOK_E_NO_MEMORY;
  }
}

const char* trevok_result_out(const trevok_result* result, size_t* length) {
  if (result == nullptr) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = result->conversion.out.size();
  }
  return result->conversion.out.c_str();
}

const char* trevok_result_err(const trevok_result* result, size_t* length) {
  if (result == nullptr) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = result->conversion.err.size();
  }
  return result->conversion.err.c_str();
}

int trevok_result_error(const trevok_result* result) {
  return result == nullptr ? TREVOK_E_ARGUMENT : result->conversion.error;
}

int trevok_result_report(const trevok_result* result, trevok_report* report) {
  if (result == nullptr || report == nullptr || report->size < sizeof(trevok_report)) {
    return TREVOK_E_ARGUMENT;
  }
  const std::uint32_t size = report->size;
  std::memcpy(report, &result->conversion.report, sizeof(trevok_report));
  report->size = size < sizeof(trevok_report) ? size : static_cast<std::uint32_t>(sizeof(trevok_report));
  return TREVOK_OK;
}

namespace {

const char* text_of(const trevok_result* result, const std::string& text, size_t* length) {
  if (!result->contents) {
    return nullptr;
  }
  if (length != nullptr) {
    *length = text.size();
  }
  return text.c_str();
}

} // namespace

const unsigned char* trevok_result_d64(const trevok_result* result, size_t* size) {
  if (result == nullptr || !result->contents) {
    return nullptr;
  }
  if (size != nullptr) {
    *size = result->conversion.d64.size();
  }
  return result->conversion.d64.data();
}

const char* trevok_result_listing(const trevok_result* result, size_t* length) {
  return result == nullptr ? nullptr : text_of(result, result->conversion.listing, length);
}

const char* trevok_result_json(const trevok_result* result, size_t* length) {
  return result == nullptr ? nullptr : text_of(result, result->conversion.json, length);
}

size_t trevok_result_entry_count(const trevok_result* result) {
  size_t count = 0;
  if (result != nullptr) {
    for (const auto& cs : result->conversion.directory.chain) {
      count += cs.entries.size();
    }
  }
  return count;
}

int trevok_result_entry(const trevok_result* result, size_t i, trevok_entry* entry) {
  if (result == nullptr || entry == nullptr) {
    return TREVOK_E_ARGUMENT;
  }
  for (const auto& cs : result->conversion.directory.chain) {
    if (i >= cs.entries.size()) {
      i -= cs.entries.size();
      continue;
    }
    const trevok::contents::entry& e = cs.entries[i];
    *entry = {};
    entry->blocks = e.blocks;
    entry->type = e.type;
    entry->track = e.track;
    entry->sector = e.sector;
    entry->dir_track = static_cast<std::uint8_t>(cs.track);
    entry->dir_sector = static_cast<std::uint8_t>(cs.sector);
    entry->dir_error = cs.error;
    std::memcpy(entry->name, e.name.data(), e.name.size());
    const std::string shown = trevok::contents::shown_name(e.name);
    std::memcpy(entry->shown, shown.data(), shown.size());
    return TREVOK_OK;
  }
  return TREVOK_E_ARGUMENT;
}

void trevok_result_free(trevok_result* result) { delete result; }

} // extern "C"
