// The manifest of a disk's files as --extract writes it, for the command
// line and the C library alike.
#include "core/core.h"

namespace trevok::core {

std::string manifest_csv(std::span<const contents::file> files, std::span<const std::string> names,
                         std::span<const std::string> sha1) {
  const auto line = [](std::span<const std::string_view> fields) {
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      text += i == 0 ? "" : ",";
      text += csv_field(fields[i]);
    }
    return text + "\r\n";
  };
  std::string csv = line(contents::manifest_columns);
  for (std::size_t f = 0; f < files.size(); ++f) {
    const auto row = contents::manifest_row(files[f], names[f], sha1[f]);
    std::array<std::string_view, row.size()> fields;
    std::copy(row.begin(), row.end(), fields.begin());
    csv += line(fields);
  }
  return csv;
}

} // namespace trevok::core
