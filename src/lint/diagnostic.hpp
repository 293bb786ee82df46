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
#include <variant>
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

// The text of a cause or a fix: a fixed text of the program, viewed where it stands (made by
// `fixed`, which copies nothing), or a text of its own. Read and written as a
// std::optional<std::string> is, but that `*` answers a view; no larger than one. Most causes
// and fixes are fixed texts, so that most diagnostics take no room for them.
class NoteText {
public:
    NoteText() noexcept = default;
    NoteText(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor)
    NoteText(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
    // A literal (the only text a constant pointer can point to) is viewed, not copied.
    consteval NoteText(const char* text) : text_(std::string_view(text)) {}  // NOLINT(google-explicit-constructor)
    NoteText(std::string_view text) : text_(std::string(text)) {}  // NOLINT(google-explicit-constructor)
    NoteText(const std::optional<std::string>& text) {  // NOLINT(google-explicit-constructor)
        if (text) text_ = *text;
    }
    NoteText(std::optional<std::string>&& text) {  // NOLINT(google-explicit-constructor)
        if (text) text_ = std::move(*text);
    }
    // A text that outlives every diagnostic (a literal, a constant of the program): viewed, not
    // copied. Never a view of a std::string or of page bytes: those are taken as texts of their own.
    [[nodiscard]] static NoteText fixed(std::string_view text) noexcept {
        NoteText note;
        note.text_.emplace<std::string_view>(text);
        return note;
    }

    [[nodiscard]] bool has_value() const noexcept { return !std::holds_alternative<std::monostate>(text_); }
    explicit operator bool() const noexcept { return has_value(); }
    // The text; empty when there is none.
    [[nodiscard]] std::string_view operator*() const noexcept {
        if (const auto* fixed = std::get_if<std::string_view>(&text_)) return *fixed;
        if (const auto* own = std::get_if<std::string>(&text_)) return *own;
        return {};
    }
    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const noexcept { return &text; }
    };
    Arrow operator->() const noexcept { return {**this}; }
    [[nodiscard]] std::string_view value_or(std::string_view other) const noexcept {
        return has_value() ? **this : other;
    }
    // Makes it a text of its own, from `args` as std::string takes them, and answers it.
    template <class... Args>
    std::string& emplace(Args&&... args) {
        // Made before the old text goes, which `args` may name.
        std::string text(std::forward<Args>(args)...);
        return text_.emplace<std::string>(std::move(text));
    }
    void reset() noexcept { text_.emplace<std::monostate>(); }

    friend bool operator==(const NoteText& a, const NoteText& b) noexcept {
        return a.has_value() == b.has_value() && *a == *b;
    }
    friend bool operator==(const NoteText& a, std::nullopt_t) noexcept { return !a.has_value(); }
    template <class T>
        requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, NoteText>)
    friend bool operator==(const NoteText& a, const T& b) {
        return a.has_value() && *a == std::string_view(b);
    }
    friend bool operator==(const NoteText& a, const std::optional<std::string>& b) {
        return a.has_value() == b.has_value() && (!b || *a == *b);
    }

private:
    std::variant<std::monostate, std::string_view, std::string> text_;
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
    NoteText cause;
    NoteText fix;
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
