// The C API: the core behind plain C types.
#include "trevok/trevok.h"

#include "core/core.h"

#include <cstring>
#include <new>

struct trevok_result {
  core::conversion conversion;
};

extern "C" {

unsigned trevok_version(void) { return TREVOK_VERSION; }

const char* trevok_strerror(int code) { return core::error_name(code); }

int trevok_convert(const char* name, const trevok_part parts[TREVOK_PARTS], unsigned char* image,
                   size_t image_size, unsigned flags, trevok_result** result) {
  if (result != nullptr) {
    *result = nullptr;
  }
  if (name == nullptr || parts == nullptr || image == nullptr || image_size < TREVOK_IMAGE_SIZE) {
    return TREVOK_E_ARGUMENT;
  }
  core::request request;
  request.archive_name = name;
  request.findings = (flags & TREVOK_FINDINGS) != 0;
  for (std::size_t p = 0; p < core::part_count; ++p) {
    if (parts[p].name == nullptr || (parts[p].data == nullptr && parts[p].size != 0)) {
      return TREVOK_E_ARGUMENT;
    }
    request.parts[p] = {parts[p].name, {parts[p].data, parts[p].size}};
  }
  try {
    auto* r = new trevok_result{core::convert(request, core::image(image, TREVOK_IMAGE_SIZE))};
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

void trevok_result_free(trevok_result* result) { delete result; }

} // extern "C"
