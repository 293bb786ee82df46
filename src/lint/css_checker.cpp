#include "lint/css_checker.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "lex.hpp"
#include "quorbel_format/mbcs.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// The units after a '&' that may hold the ';' of a reference of a style attribute.
constexpr std::size_t REFERENCE_REACH = 10;

struct Named {
    std::string_view name;
    char32_t c;
};
constexpr std::array<Named, 5> STYLE_ENTITIES = {{{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}}};

struct Decoded {
    char32_t c;
    std::uint64_t next;  // after the ';'
};

class Units {
public:
    Units(qf::ByteView text, bool wide, std::uint64_t stop) : text_(text), wide_(wide), stop_(stop) {}
    [[nodiscard]] std::uint64_t size() const { return wide_ ? 2 : 1; }
    // Whether a whole unit starts at `at` before the stop.
    [[nodiscard]] bool has(std::uint64_t at) const { return at < stop_ && stop_ - at >= size(); }
    [[nodiscard]] char32_t at(std::uint64_t offset) const {
        const auto i = static_cast<std::size_t>(offset);
        return wide_ ? static_cast<char32_t>(text_[i] | (text_[i + 1] << 8)) : static_cast<char32_t>(text_[i]);
    }

private:
    qf::ByteView text_;
    bool wide_;
    std::uint64_t stop_;
};

// The number of a numeric reference's name after its '#', or none.
std::optional<char32_t> numeric_value(std::string_view digits) {
    std::uint32_t base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        base = 16;
        digits.remove_prefix(1);
    }
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char d : digits) {
        const int v = lex::hex_digit(static_cast<unsigned char>(d));
        if (v < 0 || static_cast<std::uint32_t>(v) >= base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(v);
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<char32_t>(value);
}

// The reference whose '&' is at `amp`, when it is one a style attribute decodes.
std::optional<Decoded> style_reference(const Units& units, std::uint64_t amp) {
    std::string name;
    for (std::size_t k = 1; k <= REFERENCE_REACH; ++k) {
        const std::uint64_t at = amp + k * units.size();
        if (!units.has(at)) return std::nullopt;
        const char32_t u = units.at(at);
        if (u == ';') {
            const std::uint64_t next = at + units.size();
            if (!name.empty() && name.front() == '#') {
                const auto value = numeric_value(std::string_view(name).substr(1));
                if (!value) return std::nullopt;
                return Decoded{*value, next};
            }
            for (const Named& n : STYLE_ENTITIES) {
                if (n.name == name) return Decoded{n.c, next};
            }
            return std::nullopt;
        }
        if (u >= 0x80) return std::nullopt;  // no name holds it
        name.push_back(static_cast<char>(u));
    }
    return std::nullopt;
}

constexpr bool is_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

}  // namespace

StyleText CssChecker::inline_css(const StyleRecorder& recorder, std::uint64_t start, std::uint64_t end,
                                 std::uint8_t kind) {
    StyleText out;
    out.kind = kind;
    const lint_pos::LineIndex& page = *recorder.index;
    const bool wide = page.wide();
    const Units units(page.text(), wide, std::min<std::uint64_t>(end, page.text().size()));
    if (start < end) {
        out.css.reserve(static_cast<std::size_t>(end - start));
        out.offsets.reserve(static_cast<std::size_t>(end - start));
    }

    const auto put_byte = [&out](char32_t b, std::uint64_t from) {
        out.css.push_back(static_cast<char>(b));
        out.offsets.push_back(from);
    };
    const auto put_char = [&out](char32_t c, std::uint64_t from) {
        qf::mbcs::append_utf8(out.css, is_scalar(c) ? c : char32_t{0xFFFD});
        out.offsets.resize(out.css.size(), from);
    };

    for (std::uint64_t at = start; units.has(at);) {
        const char32_t u = units.at(at);
        if (kind == STYLE_ATTRIBUTE && u == '&') {
            if (const auto ref = style_reference(units, at)) {
                if (!wide && ref->c <= 0x7F) {
                    put_byte(ref->c, at);
                } else {
                    put_char(ref->c, at);
                }
                at = ref->next;
                continue;
            }
        }
        if (!wide) {
            put_byte(u, at);
            at += 1;
            continue;
        }
        // A surrogate pair of a wide page is one character.
        const std::uint64_t next = at + 2;
        if (u >= 0xD800 && u <= 0xDBFF && units.has(next)) {
            const char32_t low = units.at(next);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put_char(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), at);
                at = next + 2;
                continue;
            }
        }
        put_char(u, at);
        at = next;
    }
    return out;
}

}  // namespace quorbel::lint
