#pragma once
// URL handling of the conversion: cleaning a written link value, cracking a URL into its
// parts, its scheme, combining a relative address with its page, resolving an href, and the
// key under which a local page is filed.
//
// Every operation works on bytes (no character decoding), holds no state, allocates only its
// result and may run on several threads at once. The rules keep the converter's own quirks
// (they decide the bytes of a document); where its code would go on with a value it never
// wrote, an operation answers a refusal instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorbel_format/error.hpp"

namespace quorbel::css::externals {
struct ExternalSpec;  // css/externals.hpp
}

namespace quorbel::conv::link {

using quorbel_format::ConvResult;

// A URL cracked into 16-bit offsets and lengths of its bytes. An absent part has start 0 and
// length 0; a query or fragment written but empty (a final "?" or "#") has a start and length 0,
// so a caller that must know whether the "?" was written tests the start. The separators
// (":", "//", "@", "?", "#") belong to no part.
struct UrlParts {
    std::uint16_t scheme_start = 0;    // always 0
    std::uint16_t user_start = 0;
    std::uint16_t password_start = 0;
    std::uint16_t host_start = 0;
    std::uint16_t port_start = 0;
    std::uint16_t path_start = 0;
    std::uint16_t query_start = 0;     // first byte after the "?"
    std::uint16_t fragment_start = 0;  // first byte after the "#"
    std::uint16_t scheme_len = 0;      // 0: no scheme
    std::uint16_t user_len = 0;
    std::uint16_t password_len = 0;
    std::uint16_t host_len = 0;
    std::uint16_t port_len = 0;
    std::uint16_t path_len = 0;
    std::uint16_t query_len = 0;       // without the "?"
    std::uint16_t fragment_len = 0;    // without the "#"
    friend bool operator==(const UrlParts&, const UrlParts&) = default;
};

struct Scheme {
    std::string_view name;
    std::uint32_t number;
};

// The schemes known to the converter, sorted by name, looked up without ASCII case. 0 means
// no scheme or an unknown one; 5 is a local file, 8 and 9 the web.
inline constexpr std::array<Scheme, 15> URL_SCHEMES = {{
    {"derev", 10},
    {"file", 5},
    {"ftp", 6},
    {"gopher", 7},
    {"http", 8},
    {"https", 9},
    {"javascript", 11},
    {"mailto", 12},
    {"news", 13},
    {"nntp", 14},
    {"prospero", 15},
    {"sms", 16},
    {"tel", 17},
    {"telnet", 18},
    {"wais", 19},
}};

inline constexpr std::uint32_t SCHEME_FILE = 5;
inline constexpr std::uint32_t SCHEME_HTTP = 8;
inline constexpr std::uint32_t SCHEME_HTTPS = 9;

// The bytes written as "%" and two hexadecimal digits when a URL or a page key is built: the
// controls and the space, " # $ % & + , / : ; < = > ? @ [ \ ] ^ ` { | } and DEL, and every byte
// of 0x80 or above. Each builder says which members it leaves alone.
inline constexpr std::array<bool, 256> URL_ESCAPES = [] {
    std::array<bool, 256> t{};
    for (std::size_t b = 0; b < t.size(); ++b) {
        t[b] = b <= 0x20 || (b >= 0x22 && b <= 0x26) || b == 0x2B || b == 0x2C || b == 0x2F ||
               (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x5E) || b == 0x60 || (b >= 0x7B && b <= 0x7D) ||
               b >= 0x7F;
    }
    return t;
}();

// Appends "%" and the two hexadecimal digits of a byte (upper or lower case letters).
enum class HexCase { Upper, Lower };
inline void append_escape(std::string& out, unsigned char byte, HexCase letters) {
    const std::string_view digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out.push_back('%');
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

// The longest URL the converter builds.
inline constexpr std::size_t URL_CAPACITY = 2048;

// Result codes of URL handling.
inline constexpr std::uint32_t E_URL_TOO_LONG_TO_CRACK = 0x800C0001u;
inline constexpr std::uint32_t E_BASE_UNCRACKED = 0x800C0002u;
inline constexpr std::uint32_t E_BASE_TOO_LONG = 0x800C0003u;
inline constexpr std::uint32_t E_RELATIVE_UNCRACKED = 0x800C0004u;
inline constexpr std::uint32_t E_RELATIVE_TOO_LONG = 0x800C0005u;
inline constexpr std::uint32_t E_URL_TOO_LONG = 0x800C0006u;
inline constexpr std::uint32_t E_NOT_FILE_URL = 0x800C000Eu;

// Cleans a link value in place and answers its new length (the bytes past it are left as they
// were): leading TAB, LF, CR and spaces go; the first byte after them is kept as it is; then CR
// and LF are dropped and skip the white space after them (spaces just before a line break go
// too), TAB is dropped, and "\" becomes "/" until a "?" has been written after the first byte.
[[nodiscard]] std::size_t clean(std::string& value);

// The parts of a URL, or E_URL_TOO_LONG_TO_CRACK for 65536 bytes or more.
[[nodiscard]] ConvResult<UrlParts> crack(std::string_view url);

// The scheme number of a URL (0, or 5 to 19): the bytes before its first ":" when they are
// all letters, digits, "+", "-" or ".", looked up without ASCII case.
[[nodiscard]] std::uint32_t scheme_of(std::string_view url);

// A URL with its parts.
struct CrackedUrl {
    std::string url;
    UrlParts parts;
};

// The relative address resolved against the base, as the converter resolves it: the
// authority is always written as "//", user information keeps its ":", a path that starts
// with "/" keeps its dot segments, and ".." segments beyond the base's folders stay "../".
// Results over URL_CAPACITY bytes are E_URL_TOO_LONG.
[[nodiscard]] ConvResult<CrackedUrl> combine(std::string_view base, std::string_view relative);

// An href resolved against its page.
struct ResolvedHref {
    std::string url;
    std::optional<std::uint32_t> fragment_start;  // just after the "#", when there is one
    std::uint32_t document_length = 0;            // bytes before the "#"; 0: into the page itself
    std::uint32_t fragment_length = 0;
    std::int32_t external = -1;                   // the ExternalDocuments specification, or -1
    friend bool operator==(const ResolvedHref&, const ResolvedHref&) = default;
};

// An href resolved against its page. The value is cleaned first. With specifications, a
// value that one of them takes (`css::externals::match_external`) becomes its page part,
// cracked over the bytes up to the value's length before cleaning and rewritten as the path
// in lower case, "?" and the query when there is one, and always "#" and the fragment; the
// specification gains USE_MATCHED and its index is `external`. Otherwise it is resolved
// against `base` (the page's key; without one every href is refused): an empty value stays
// empty, a value that starts with "#" leads into the page itself, any other is combined with
// the base; `page` is the page's own address, used only to tell a link into the same page.
[[nodiscard]] ConvResult<ResolvedHref> href_with(std::string_view value, std::optional<std::string_view> base,
                                                 std::optional<std::string_view> page,
                                                 std::span<css::externals::ExternalSpec> specs);

// `href_with` without specifications.
[[nodiscard]] ConvResult<ResolvedHref> href(std::string_view value, std::optional<std::string_view> base,
                                            std::optional<std::string_view> page);

// The address of an image: its (last) src value cleaned, then combined with the page address.
[[nodiscard]] ConvResult<CrackedUrl> image_url(std::string_view src, std::string_view page);

// The key under which a local page is filed: A-Z lowered, "\" written "/", and from the eighth
// byte on every member of URL_ESCAPES but "/" and "%" written as "%" and two lower-case
// hexadecimal digits. Over URL_CAPACITY bytes: E_FAIL_STATE (0x80000000). With `keep_case`, the
// letters stay as written (the key of a file whose lowered name opens another file).
[[nodiscard]] ConvResult<std::string> normalise_file_name(std::string_view url, bool keep_case = false);

}  // namespace quorbel::conv::link
