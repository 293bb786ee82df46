#include "conv/imgload/png_reader.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quorbel::conv::imgload {

namespace qf = quorbel_format;

// What the decoder's callbacks reach through their pointers: the file and the cursor in it,
// and the memory held. Lives on the heap so that its address stays put while the reader moves.
struct PngReader::State {
    qf::ByteView file;
    std::size_t at = 0;
    std::size_t budget = 0;
    std::size_t used = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngFrame frame;
    bool failed = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

namespace {

using State = PngReader::State;

// Each block carries its size in front, so that freeing it gives its bytes back to the budget.
constexpr std::size_t BLOCK_HEADER = alignof(std::max_align_t);

png_voidp allocate(png_structp png, png_alloc_size_t size) {
    auto& state = *static_cast<State*>(png_get_mem_ptr(png));
    if (size > state.budget - state.used) return nullptr;
    void* block = std::malloc(BLOCK_HEADER + size);
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    state.used += size;
    return static_cast<unsigned char*>(block) + BLOCK_HEADER;
}

void release(png_structp png, png_voidp pointer) {
    if (pointer == nullptr) return;
    auto& state = *static_cast<State*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(pointer) - BLOCK_HEADER;
    png_alloc_size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    state.used -= size;
    std::free(block);
}

void read_bytes(png_structp png, png_bytep out, std::size_t length) {
    auto& state = *static_cast<State*>(png_get_io_ptr(png));
    const auto bytes = qf::slice(state.file, state.at, length);
    if (!bytes) png_error(png, "the file ends");
    std::memcpy(out, bytes->data(), length);
    state.at += length;
}

[[noreturn]] void on_error(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void on_warning(png_structp /*png*/, png_const_charp /*message*/) {}

// A step of decoding: calls into the decoder only, so that a failure can jump out of it
// without skipping anything that needs cleaning up.
using Step = void (*)(png_structp png, png_infop info, void* argument);

// Runs a step; false when the decoder failed in it. The one place that catches the decoder's
// jump: nothing alive here has a destructor, and nothing is changed after the setjmp.
bool guarded(png_structp png, png_infop info, Step step, void* argument) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    step(png, info, argument);
    return true;
}

void read_info(png_structp png, png_infop info, void* argument) {
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colour_type = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colour_type, &interlace, nullptr, nullptr);
    (void)png_set_interlace_handling(png);
    png_read_update_info(png, info);
    auto& frame = *static_cast<PngFrame*>(argument);
    frame = {width,
             height,
             static_cast<std::uint8_t>(depth),
             static_cast<std::uint8_t>(colour_type),
             static_cast<std::uint8_t>(interlace),
             png_get_rowbytes(png, info)};
}

void read_one_row(png_structp png, png_infop /*info*/, void* argument) {
    png_read_row(png, static_cast<png_bytep>(argument), nullptr);
}

void read_all_rows(png_structp png, png_infop /*info*/, void* argument) {
    png_read_image(png, static_cast<png_bytepp>(argument));
}

}  // namespace

std::optional<PngReader> PngReader::open(qf::ByteView file, std::size_t memory_budget) {
    auto state = std::make_unique<State>();
    state->file = file;
    state->budget = memory_budget;
    State* raw = state.get();
    state->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, raw, on_error, on_warning, raw, allocate, release);
    if (state->png == nullptr) return std::nullopt;
    state->info = png_create_info_struct(state->png);
    if (state->info == nullptr) return std::nullopt;
    png_set_read_fn(state->png, raw, read_bytes);
    if (!guarded(state->png, state->info, read_info, &state->frame)) return std::nullopt;
    return PngReader(std::move(state));
}

PngReader::PngReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngReader::PngReader(PngReader&&) noexcept = default;
PngReader& PngReader::operator=(PngReader&&) noexcept = default;
PngReader::~PngReader() = default;

const PngFrame& PngReader::frame() const { return state_->frame; }

bool PngReader::read_row(std::span<std::uint8_t> row) {
    State& s = *state_;
    if (s.failed || s.frame.interlace != 0 || row.size() < s.frame.row_bytes) return false;
    s.failed = !guarded(s.png, s.info, read_one_row, row.data());
    return !s.failed;
}

bool PngReader::read_frame(std::span<std::uint8_t> frame) {
    State& s = *state_;
    if (s.failed || s.frame.row_bytes == 0 || frame.size() / s.frame.row_bytes < s.frame.height) return false;
    std::vector<png_bytep> rows(s.frame.height);
    for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = frame.data() + y * s.frame.row_bytes;
    s.failed = !guarded(s.png, s.info, read_all_rows, rows.data());
    return !s.failed;
}

}  // namespace quorbel::conv::imgload
