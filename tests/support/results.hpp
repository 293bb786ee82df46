#pragma once
// Results of the converter's operations as one comparable text.

#include <string>

#include "quorbel_format/error.hpp"

namespace quorbel::test {

// "ok", or the error as the program shows it ("0x800c0001", "FUN_10036b00: reason").
template <class T>
std::string error_of(const quorbel_format::ConvResult<T>& result) {
    return result ? std::string("ok") : quorbel_format::to_text(result.error());
}

}  // namespace quorbel::test
