#include "charset/found.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "charset.hpp"
#include "quorbel_format/mbcs.hpp"
#include "quorbel_format/read/charset.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::charset {

namespace {

namespace qf = quorbel_format;

constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_name_char(char c) { return is_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == ':'; }

std::string_view trimmed(std::string_view value) {
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
    return value;
}

// The elements a head may hold; any other start tag begins the body.
constexpr std::array<std::string_view, 14> HEAD_ELEMENTS = {
    "html", "head", "title", "meta", "link", "style", "script", "noscript",
    "base", "basefont", "bgsound", "isindex", "object", "param",
};

// The head elements whose content is text, not markup, up to their end tag.
constexpr std::array<std::string_view, 3> RAW_ELEMENTS = {"title", "style", "script"};

bool among(std::string_view name, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(),
                       [name](std::string_view n) { return text::equal_ascii_folded(name, n); });
}

// What one <meta> tag says, its attributes read in the tag's text.
struct MetaAttributes {
    std::optional<std::string_view> charset;
    std::optional<std::string_view> http_equiv;
    std::optional<std::string_view> content;
};

// Reads the head of a page, one markup item at a time.
class HeadReader {
public:
    explicit HeadReader(std::string_view page) : page_(page) {}

    // The value of the head's next declaration, or none at the end of the head.
    std::optional<std::string_view> next_declaration() {
        while (at_ < page_.size()) {
            // Text up to the next '<': blanks belong to the head, anything else starts the body.
            const std::size_t open = page_.find('<', at_);
            const std::size_t text_end = open == std::string_view::npos ? page_.size() : open;
            for (std::size_t i = at_; i < text_end; ++i)
                if (!is_blank(page_[i])) return std::nullopt;
            if (open == std::string_view::npos) return std::nullopt;
            at_ = open;
            const std::string_view rest = page_.substr(at_);
            if (rest.starts_with("<!--")) {
                const std::size_t close = page_.find("-->", at_ + 4);
                if (close == std::string_view::npos) return std::nullopt;
                at_ = close + 3;
            } else if (rest.starts_with("<!") || rest.starts_with("<?")) {
                if (!skip_past('>')) return std::nullopt;
            } else if (rest.starts_with("</")) {
                const std::string_view name = name_at(at_ + 2);
                if (among(name, std::array<std::string_view, 3>{"head", "body", "html"})) return std::nullopt;
                if (!skip_past('>')) return std::nullopt;
            } else if (rest.size() >= 2 && is_letter(rest[1])) {
                const std::string_view name = name_at(at_ + 1);
                if (!among(name, HEAD_ELEMENTS)) return std::nullopt;
                at_ += 1 + name.size();
                MetaAttributes meta;
                read_attributes(meta);
                if (text::equal_ascii_folded(name, "meta")) {
                    if (const auto value = declaration(meta)) return value;
                } else if (among(name, RAW_ELEMENTS) && !skip_raw(name)) {
                    return std::nullopt;
                }
            } else {
                return std::nullopt;  // a '<' of text
            }
        }
        return std::nullopt;
    }

private:
    std::string_view name_at(std::size_t at) const {
        std::size_t end = at;
        while (end < page_.size() && is_name_char(page_[end])) ++end;
        return page_.substr(at, end - at);
    }

    bool skip_past(char c) {
        const std::size_t found = page_.find(c, at_);
        if (found == std::string_view::npos) return false;
        at_ = found + 1;
        return true;
    }

    // The attributes of a start tag up to its '>' (quoted values may hold one); the reader is
    // left after it, or at the end of the page.
    void read_attributes(MetaAttributes& meta) {
        const std::size_t n = page_.size();
        while (at_ < n) {
            const char c = page_[at_];
            if (c == '>') {
                ++at_;
                return;
            }
            if (is_blank(c) || c == '/') {
                ++at_;
                continue;
            }
            const std::size_t name_start = at_;
            while (at_ < n && !is_blank(page_[at_]) && page_[at_] != '=' && page_[at_] != '>' &&
                   (page_[at_] != '/' || at_ == name_start)) {
                ++at_;
            }
            const std::string_view name = page_.substr(name_start, at_ - name_start);
            std::size_t after = at_;
            while (after < n && is_blank(page_[after])) ++after;
            std::string_view value;
            if (after < n && page_[after] == '=') {
                at_ = after + 1;
                while (at_ < n && is_blank(page_[at_])) ++at_;
                if (at_ < n && (page_[at_] == '"' || page_[at_] == '\'')) {
                    const char quote = page_[at_];
                    const std::size_t close = page_.find(quote, at_ + 1);
                    const std::size_t end = close == std::string_view::npos ? n : close;
                    value = page_.substr(at_ + 1, end - at_ - 1);
                    at_ = end == n ? n : end + 1;
                } else {
                    const std::size_t start = at_;
                    while (at_ < n && !is_blank(page_[at_]) && page_[at_] != '>') ++at_;
                    value = page_.substr(start, at_ - start);
                }
            }
            if (text::equal_ascii_folded(name, "charset") && !meta.charset) meta.charset = value;
            if (text::equal_ascii_folded(name, "http-equiv") && !meta.http_equiv) meta.http_equiv = value;
            if (text::equal_ascii_folded(name, "content") && !meta.content) meta.content = value;
        }
    }

    // Skips the text of a raw element to its end tag (left to be read as one); false when the
    // page ends first.
    bool skip_raw(std::string_view name) {
        for (std::size_t open = page_.find("</", at_); open != std::string_view::npos;
             open = page_.find("</", open + 2)) {
            if (text::equal_ascii_folded(name_at(open + 2), name)) {
                at_ = open;
                return true;
            }
        }
        return false;
    }

    // The value a <meta> declares, when it declares one.
    static std::optional<std::string_view> declaration(const MetaAttributes& meta) {
        if (meta.charset && !trimmed(*meta.charset).empty()) return meta.charset;
        if (!meta.http_equiv || !meta.content) return std::nullopt;
        if (!text::equal_ascii_folded(trimmed(*meta.http_equiv), "content-type")) return std::nullopt;
        const std::string_view content = *meta.content;
        ParameterCursor cursor{.remaining = content.size()};
        while (next_parameter(content, cursor) == PARAMETER_FOUND) {
            const std::string_view name = content.substr(cursor.name_start, cursor.name_length);
            const std::string_view value = content.substr(cursor.value_start, cursor.value_length);
            if (text::equal_ascii_folded(name, "charset") && !trimmed(value).empty()) return value;
        }
        return std::nullopt;
    }

    std::string_view page_;
    std::size_t at_ = 0;
};

// The bytes from 0x80 up of a page: strict UTF-8 characters, and bytes that form none.
struct HighBytes {
    std::size_t characters = 0;
    std::size_t strays = 0;
};

// Counts the characters and stray bytes from 0x80 up, runs of ASCII skipped eight bytes at a
// time; stops early once the strays alone rule UTF-8 out, or at the first stray when `strict`.
HighBytes count_high_bytes(qf::ByteView bytes, bool strict) {
    const std::string_view text = qf::as_chars(bytes);
    const std::size_t n = bytes.size();
    HighBytes high;
    std::size_t at = 0;
    for (;;) {
        while (n - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + at, 8);
            if ((word & 0x8080808080808080u) != 0) break;
            at += 8;
        }
        while (at < n && bytes[at] < 0x80) ++at;
        if (at == n) return high;
        const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
        if (one.valid) {
            ++high.characters;
            at += one.length;
            continue;
        }
        ++high.strays;
        ++at;
        if (strict) return high;
        // Even if every byte left formed a character of two bytes, there would be too few.
        if (high.strays * 4 > high.characters + (n - at) / 2) return high;
    }
}

bool found_utf8(const HighBytes& high) { return high.characters > 0 && high.characters >= 4 * high.strays; }

}  // namespace

std::optional<CharsetMib> declared_charset(std::string_view value) {
    value = trimmed(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = trimmed(value.substr(1, value.size() - 2));
    if (value.empty()) return std::nullopt;
    if (text::equal_ascii_folded(value, "utf8")) return mib::UTF_8;
    const std::optional<CharsetMib> mib = mib_named(value);
    // Names pages give the charsets that browsers read them in.
    if (mib == 36u) return 38u;    // KS_C_5601-1987: EUC-KR
    if (mib == 2024u) return 17u;  // Windows-31J: Shift_JIS
    return mib;
}

bool eight_bit_charset(CharsetMib mib) { return mib == 3 || mib == mib::ISO_8859_1 || mib == mib::WINDOWS_1252; }

bool readable_charset(CharsetMib mib) {
    return mib == mib::UTF_8 || eight_bit_charset(mib) || qf::reader::table_charset(mib).has_value();
}

PageChoice choose_charset(qf::ByteView page) {
    PageChoice choice;
    const std::string_view text = qf::as_chars(page);
    if (text.starts_with("\xFE\xFF")) return {Settled::Mark, mib::UTF_16BE, 2, std::nullopt, 0};
    if (text.starts_with("\xFF\xFE")) return {Settled::Mark, mib::UTF_16LE, 2, std::nullopt, 0};
    if (text.starts_with("\xEF\xBB\xBF")) return {Settled::Mark, mib::UTF_8, 3, std::nullopt, 0};
    HeadReader head(text);
    while (const std::optional<std::string_view> value = head.next_declaration()) {
        const std::optional<CharsetMib> mib = declared_charset(*value);
        if (mib && readable_charset(*mib)) {
            choice.settled = Settled::Declared;
            choice.mib = *mib;
            choice.unreadable.reset();
            return choice;
        }
        if (!choice.unreadable) choice.unreadable = qf::utf8::lossy(trimmed(*value));
    }
    const HighBytes high = count_high_bytes(page, false);
    if (found_utf8(high)) {
        choice.settled = Settled::Found;
        choice.mib = mib::UTF_8;
        choice.strays = high.strays;
    }
    return choice;
}

bool read_as_utf8(const PageChoice& choice, qf::ByteView page) {
    return choice.settled == Settled::Found ||
           (choice.settled == Settled::Declared && choice.mib == mib::UTF_8 && utf8_throughout(page));
}

std::optional<std::size_t> utf8_found(qf::ByteView bytes) {
    const HighBytes high = count_high_bytes(bytes, false);
    if (!found_utf8(high)) return std::nullopt;
    return high.strays;
}

bool utf8_throughout(qf::ByteView bytes) {
    const HighBytes high = count_high_bytes(bytes, true);
    return high.strays == 0 && high.characters > 0;
}

std::string utf8_with_strays(qf::ByteView bytes) {
    const std::string_view text = qf::as_chars(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t run = at;
        while (run < text.size() && static_cast<std::uint8_t>(text[run]) < 0x80) ++run;
        out.append(text.substr(at, run - at));
        at = run;
        if (at == text.size()) break;
        const qf::utf8::Decoded one = qf::utf8::decode_one(text, at);
        if (one.valid) {
            out.append(text.substr(at, one.length));
            at += one.length;
        } else {
            out.append(qf::utf8::REPLACEMENT_TEXT);
            ++at;
        }
    }
    return out;
}

}  // namespace quorbel::charset
