// The catalog entry reader on arbitrary JSON text; an entry written back and
// read again comes out the same.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "repository/json_file.h"
#include "repository/plan_catalog.h"

using namespace razirov;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Json> json =
      ParseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json) return 0;
  const CatalogEntry entry = CatalogEntryFromJson(*json);
  if (!(CatalogEntryFromJson(CatalogEntryToJson(entry)) == entry)) __builtin_trap();
  return 0;
}
