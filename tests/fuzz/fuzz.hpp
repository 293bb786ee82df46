#pragma once
// What the fuzz targets share. Each target is a plain function over the input bytes; the
// libFuzzer entry of its own executable and the replay test (which runs the stored seeds and
// reproducers under the normal test build) both call it.
//
// A broken invariant throws FuzzFailure: the fuzzer stops on it as on a crash, the replay test
// reports it as a failed test. Any other exception out of a target is a fault of the code under
// test too: outside bytes must never make the program throw.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "quorbel_format/bytes.hpp"

namespace quorbel::fuzz {

struct FuzzFailure : std::logic_error {
    using std::logic_error::logic_error;
};

inline void require(bool ok, std::string_view what) {
    if (!ok) throw FuzzFailure("fuzz invariant broken: " + std::string(what));
}

// Takes numbers from the front of the input (missing bytes read as 0); the rest is the data.
class Input {
public:
    explicit Input(quorbel_format::ByteView bytes) : bytes_(bytes) {}

    [[nodiscard]] std::uint64_t take(std::size_t count) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            v <<= 8;
            if (at_ < bytes_.size()) v |= bytes_[at_++];
        }
        return v;
    }
    [[nodiscard]] quorbel_format::ByteView rest() const { return bytes_.subspan(std::min(at_, bytes_.size())); }

private:
    quorbel_format::ByteView bytes_;
    std::size_t at_ = 0;
};

[[nodiscard]] inline std::string_view as_text(quorbel_format::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace quorbel::fuzz

// The libFuzzer entry of a target's own executable, which alone is built with
// QUORBEL_FUZZ_ENTRY; the replay test links the target files without it.
#ifdef QUORBEL_FUZZ_ENTRY
#define QUORBEL_FUZZ_ENTRY_POINT(target)                                                \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
        quorbel::fuzz::target({data, size});                                            \
        return 0;                                                                       \
    }
#else
#define QUORBEL_FUZZ_ENTRY_POINT(target)
#endif
