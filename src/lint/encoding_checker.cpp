#include "lint/encoding_checker.hpp"

namespace quorbel::lint {

void EncodingChecker::begin_page(const std::uint8_t* text, std::size_t length, bool wide,
                                 const dom::Builder& /*builder*/) {
    index_.emplace(quorbel_format::Bytes(text, text + length), wide);
    wide_ = wide;
    diagnostics_.clear();
    counts_.clear();
}

void EncodingChecker::token(const dom::LexEvent& /*event*/) {}

}  // namespace quorbel::lint
