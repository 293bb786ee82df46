#pragma once
// The platform PNG decoder behind one small interface: opened over a whole file in memory, it
// reads the header information and then hands out the rows with every sample as stored (no
// palette expansion, 16-bit samples big-endian, alpha kept), de-interlaced. Its own
// allocations are held to a budget; past it an allocation fails and so does the reader.
// Reading stops after the last row: what follows the image data is never read. Any failure
// is only a failure: its message is not kept, and nothing is printed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "quorbel_format/bytes.hpp"

namespace quorbel::conv::imgload {

// The memory the platform decoder may hold at once.
inline constexpr std::size_t PNG_MEMORY_BUDGET = std::size_t{64} << 20;

// The frame as the platform decoder reports it.
struct PngFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t interlace = 0;
    std::size_t row_bytes = 0;  // of one decoded row
};

class PngReader {
public:
    // A reader over `file` (which must outlive it) whose header information is read, or none
    // when the decoder fails.
    [[nodiscard]] static std::optional<PngReader> open(quorbel_format::ByteView file, std::size_t memory_budget);

    [[nodiscard]] const PngFrame& frame() const;
    // Reads the next row into `row` (at least `row_bytes` long) of an image without
    // interlacing; false when the decoder fails (every later read fails too).
    [[nodiscard]] bool read_row(std::span<std::uint8_t> row);
    // Reads the whole frame, `height` rows of `row_bytes` one after another, of any image;
    // false when the decoder fails.
    [[nodiscard]] bool read_frame(std::span<std::uint8_t> frame);

    PngReader(PngReader&&) noexcept;
    PngReader& operator=(PngReader&&) noexcept;
    ~PngReader();

    // The decoder's state, reached by its callbacks; opaque outside the reader.
    struct State;

private:
    explicit PngReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace quorbel::conv::imgload
