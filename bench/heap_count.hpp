#pragma once
// The heap use of the benchmark program: its operator new and delete count the bytes every
// allocation holds, so a benchmark can report the peak of a writer.

#include <cstddef>

namespace bench {

// Bytes held by operator new now.
[[nodiscard]] std::size_t heap_in_use();
// The most bytes held since the last reset_heap_peak (or the start).
[[nodiscard]] std::size_t heap_peak();
// Starts a new peak from what is held now.
void reset_heap_peak();

}  // namespace bench
