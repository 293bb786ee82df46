#pragma once
// The outcome of a command or of a step of it: success with its value, or the error as a
// message text ("error: …" and its field lines, or the message without its severity word).

#include <string>

#include <tl/expected.hpp>

namespace quorbel::diag {

struct RunError {
    std::string text;
    friend bool operator==(const RunError&, const RunError&) = default;
};

template <class T>
using RunResult = tl::expected<T, RunError>;

}  // namespace quorbel::diag
