#pragma once
// The diagnostic record: one remark of the run about its inputs, outputs or pages.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lint/codes.hpp"  // Severity

namespace quorbel::lint {

// "error", "warning" or "note".
[[nodiscard]] std::string_view severity_word(Severity severity);

// The parts one after the other, written into room taken once: a text of a diagnostic made
// without a temporary text for each part.
[[nodiscard]] std::string joined(std::initializer_list<std::string_view> parts);

// A position in a file, both counted from 1.
struct Position {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

// What names the file of a diagnostic: the list or the page that refers to it.
struct ReferencedBy {
    std::string file;
    std::optional<Position> position;
    friend bool operator==(const ReferencedBy&, const ReferencedBy&) = default;
};

// An optional value kept in a room of its own, for what few diagnostics have: the others pay a
// pointer for it, not the room of the value. Read and written as a std::optional is.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
    template <class U = T>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT(google-explicit-constructor)
    Boxed(const Boxed& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(std::nullopt_t) {
        value_.reset();
        return *this;
    }
    template <class U = T>
        requires(std::is_constructible_v<T, U &&> && std::is_assignable_v<T&, U &&> &&
                 !std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>)
    Boxed& operator=(U&& value) {
        if (value_) {
            *value_ = std::forward<U>(value);
        } else {
            value_ = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }
    ~Boxed() = default;

    [[nodiscard]] bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] T& operator*() { return *value_; }
    [[nodiscard]] const T& operator*() const { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    void reset() { value_.reset(); }
    template <class U>
    [[nodiscard]] T value_or(U&& other) const {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(other));
    }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }
    friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }
    template <class U>
        requires(!std::is_same_v<U, Boxed> && !std::is_same_v<U, std::nullopt_t>)
    friend bool operator==(const Boxed& a, const U& b) {
        return a.has_value() && *a == b;
    }

private:
    std::unique_ptr<T> value_;
};

// A named field; the key refers to a static text.
using Field = std::pair<std::string_view, std::string>;

struct Diagnostic {
    // One of the catalogue's codes (a static text of 5 characters).
    std::string_view code;
    Severity severity = Severity::Error;
    // Without code, severity or position.
    std::string message;
    // In their order; no key twice.
    std::vector<Field> fields;
    std::optional<std::string> file;
    // Present only together with `file`.
    std::optional<Position> position;
    std::optional<std::string> excerpt;
    std::optional<std::string> cause;
    std::optional<std::string> fix;
    Boxed<ReferencedBy> referenced_by;
    // The complete text of a message written before the catalogue existed; when present it
    // is the text form of the record, unchanged.
    Boxed<std::string> historic_text;

    // A diagnostic at a position of a file, with its catalogue severity and an excerpt; no
    // named field, cause, fix, referenced-by or historic text.
    [[nodiscard]] static Diagnostic make(std::string_view file, std::string_view code, std::string message,
                                         std::uint32_t line, std::uint32_t column, std::string excerpt);

    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace quorbel::lint
