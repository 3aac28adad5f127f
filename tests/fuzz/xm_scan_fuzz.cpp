// Fuzz target for the XM pattern scanner: any bytes, no read outside them, and every
// cell it reports lies in a pattern and row the table knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sound/xm_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  xm_sync_table table = xm_scan(data, size);
  std::size_t seen = 0;
  for (int pattern = 0; pattern < table.pattern_count(); ++pattern)
    for (int row = 0; row < table.rows(pattern); ++row)
      for (const xm_sync_cell& cell : table.cells(pattern, row)) {
        if (cell.channel < 0 || cell.channel >= table.channels || cell.value < 0 || cell.value > 255) std::abort();
        ++seen;
      }
  if (seen != table.total_cells()) std::abort();
  return 0;
}
