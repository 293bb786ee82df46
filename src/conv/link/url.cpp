/*
 * Splits URLs into parts, resolves relative ones against a base, cleans href values and brings
 * file URLs into one normal form. Parts are kept as offsets and lengths, so they hold for the
 * exact string that was split, and a newly built URL is split again. Resolution splits both URLs,
 * gathers views of their pieces, checks the total length and then fills a string of that size.
 * Links and image sources are cleaned before they are resolved. The views point into the input
 * strings, which must stay unchanged until the result is written.
 */
#include "conv/link/url.hpp"

#include <algorithm>
#include <span>

#include "css/externals/match.hpp"
#include "quorbel_format/bytes.hpp"
#include "text.hpp"

namespace quorbel::conv::link {

namespace {

namespace qf = quorbel_format;

// Offsets are kept in 16 bits, so a URL may have at most 65535 bytes; an offset just past its end
// then still fits.
constexpr std::size_t CRACK_LIMIT = 65536;

// The first byte gets no stricter test: "1a:b" has the scheme "1a", and the drive letter of "c:/x"
// counts as a scheme too.
constexpr bool is_scheme_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

std::uint16_t u16(std::size_t v) { return qf::narrow<std::uint16_t>(v); }

// An absent part has start 0 and length 0 and so comes out empty.
std::string_view part(std::string_view url, std::uint16_t start, std::uint16_t len) { return url.substr(start, len); }

// The pieces of a URL being built, written in order once their total is known.
class Pieces {
public:
    void add(std::string_view piece) {
        // Empty pieces take no slot, so callers may add parts without testing for them.
        if (piece.empty()) return;
        if (count_ == items_.size()) qf::internal_error("too many pieces of a URL");
        items_[count_++] = piece;
        length_ += piece.size();
    }
    [[nodiscard]] std::size_t length() const { return length_; }
    // Copies the pieces to `out` from `at`; answers the position after them.
    std::size_t write(std::string& out, std::size_t at) const {
        // `out` must already have its full size: the copy overwrites bytes and does not grow the
        // string.
        for (std::size_t i = 0; i < count_; ++i) {
            std::copy(items_[i].begin(), items_[i].end(), out.begin() + static_cast<std::ptrdiff_t>(at));
            at += items_[i].size();
        }
        return at;
    }

private:
    // The fullest URL built here needs twelve slots: the scheme, eight authority pieces, the path,
    // the query and the fragment.
    std::array<std::string_view, 16> items_{};
    std::size_t count_ = 0;
    std::size_t length_ = 0;
};

// Scheme and ":" when the URL has a scheme.
void add_scheme(Pieces& p, std::string_view url, const UrlParts& u) {
    if (u.scheme_len != 0) p.add(url.substr(0, u.scheme_len + 1u));
}

// "//", then user, ":", password and "@" when the user is not empty, the host, and ":" with
// the port when there is one.
void add_authority(Pieces& p, std::string_view url, const UrlParts& u) {
    p.add("//");
    // The ":" comes with the user even when there is no password, so "u@h" is written as "u:@h".
    if (u.user_len != 0) {
        p.add(part(url, u.user_start, u.user_len));
        p.add(":");
        p.add(part(url, u.password_start, u.password_len));
        p.add("@");
    }
    p.add(part(url, u.host_start, u.host_len));
    if (u.port_len != 0) {
        p.add(":");
        p.add(part(url, u.port_start, u.port_len));
    }
}

void add_query(Pieces& p, std::string_view url, const UrlParts& u) {
    // The piece starts one byte early to take the "?" along. A "?" with nothing after it has
    // length 0 and is dropped.
    if (u.query_len != 0) p.add(url.substr(u.query_start - 1u, u.query_len + 1u));
}

void add_fragment(Pieces& p, std::string_view url, const UrlParts& u) {
    if (u.fragment_len != 0) p.add(url.substr(u.fragment_start - 1u, u.fragment_len + 1u));
}

// The merged path of a relative path (not empty, not starting with "/") on a base path (not
// empty). It is walked from its end: the relative path's last segment, then the segments of
// the relative path's folders and of the base path's folders (never the base's last segment),
// each with its trailing "/"; "." goes, ".." drops the next name, an empty segment is a name.
// `keep` receives the kept pieces from the last to the first; the answer is the ".." left over.
template <class Keep>
std::size_t walk_merged(std::string_view base_dirs, std::string_view rel_path, Keep&& keep) {
    // Counts the ".." that have not yet met a name to drop. For the folders "a/b/" and the
    // relative path "../c.gif", "c.gif" is kept, "../" raises the count to 1, "b/" uses it up and
    // "a/" is kept: "a/c.gif".
    std::size_t pending = 0;
    const std::size_t last_slash = rel_path.rfind('/');
    // The last segment is treated apart because it has no trailing "/". After a final "/" it is
    // empty and adds nothing.
    const std::string_view last = last_slash == std::string_view::npos ? rel_path : rel_path.substr(last_slash + 1);
    const std::string_view rel_dirs =
        last_slash == std::string_view::npos ? std::string_view() : rel_path.substr(0, last_slash + 1);
    if (last == "..") {
        ++pending;
    } else if (last != ".") {
        keep(last);
    }
    for (const std::string_view dirs : {rel_dirs, base_dirs}) {
        // `dirs` is empty or ends with "/".
        std::size_t end = dirs.size();
        while (end > 0) {
            const std::size_t slash = end - 1;
            std::size_t start = 0;
            // A slash at index 0 has nothing before it, and `slash - 1` would wrap around. In
            // "a/b/" the slash at 3 leads to the one at 1, so the segment starts at 2.
            if (slash > 0) {
                const std::size_t before = dirs.rfind('/', slash - 1);
                start = before == std::string_view::npos ? 0 : before + 1;
            }
            const std::string_view segment = dirs.substr(start, end - start);
            if (segment == "../") {
                ++pending;
            } else if (segment == "./") {
            } else if (pending > 0) {
                --pending;
            } else {
                keep(segment);
            }
            end = start;
        }
    }
    return pending;
}

// The merged path, measured first and then written backwards into exactly that many bytes.
struct MergedPath {
    bool rooted;                  // the base path starts with "/"
    std::string_view base_dirs;   // the base path after that "/", up to and including its last "/"
    std::string_view rel_path;
    std::size_t length;
};

MergedPath measure_merged(std::string_view base_path, std::string_view rel_path) {
    MergedPath m{false, base_path, rel_path, 0};
    if (base_path.starts_with('/')) {
        // The leading "/" is taken off so that a ".." cannot drop it as if it were a segment.
        m.rooted = true;
        m.base_dirs.remove_prefix(1);
    }
    const std::size_t slash = m.base_dirs.rfind('/');
    m.base_dirs = slash == std::string_view::npos ? std::string_view() : m.base_dirs.substr(0, slash + 1);
    std::size_t kept = 0;
    const std::size_t pending = walk_merged(m.base_dirs, rel_path, [&](std::string_view s) { kept += s.size(); });
    // Each ".." left over is written as three bytes. For "/a/b.htm" and "../../x", "x" is kept,
    // "a/" is dropped and one ".." remains: 1 + 1 + 3 = 5 bytes, "/../x".
    m.length = (m.rooted ? 1 : 0) + kept + 3 * pending;
    return m;
}

// Writes the merged path into out[at, at + m.length); false when it does not fill that room
// exactly (nothing is ever written outside it).
bool write_merged(const MergedPath& m, std::string& out, std::size_t at) {
    // The walk gives the pieces from last to first, so the room is filled from its end and this
    // position falls to 0.
    std::size_t pos = m.length;  // bytes of the room still free, from its start
    bool fits = true;
    auto put_back = [&](std::string_view s) {
        if (s.size() > pos) {
            fits = false;
            return;
        }
        pos -= s.size();
        std::copy(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(at + pos));
    };
    std::size_t pending = walk_merged(m.base_dirs, m.rel_path, put_back);
    // Leftover ".." stand before the kept names, and the root before them, so in this backward
    // order they are written last.
    for (; pending > 0; --pending) put_back("../");
    if (m.rooted) put_back("/");
    return fits && pos == 0;
}

}  // namespace

// Works in place: writing does not overtake reading. The answer is the cleaned length, and the
// string itself is not shortened, so old bytes may remain after it.
std::size_t clean(std::string& value) {
    std::size_t write = 0;
    std::size_t committed = 0;  // up to the last written byte that is not a space
    bool skip = true;
    bool question = false;      // a "?" written after the first byte
    for (const char byte : value) {
        char c = byte;
        // Holds at the start and after a line break. Blanks are passed over and the next byte goes
        // to `committed`, which also drops the spaces before the break: "ab", a space, a line
        // break and "cd" become "abcd". That byte bypasses the tests below, so a "\" in this place
        // stays.
        if (skip) {
            if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
            value[committed] = c;
            write = committed + 1;
            committed = write;
            skip = false;
            continue;
        }
        if (c == '\r' || c == '\n') {
            skip = true;
            continue;
        }
        if (c == '\t') continue;
        // Backslashes turn into slashes up to the query: "a\b?c\d" becomes "a/b?c\d".
        if (c == '\\' && !question) c = '/';
        if (c == '?') question = true;
        value[write++] = c;
        if (c != ' ') committed = write;
    }
    // Trailing spaces go when a line break follows them; spaces that simply end the value are
    // kept. A value of nothing but blanks gives 0.
    return skip ? committed : write;
}

ConvResult<UrlParts> crack(std::string_view url) {
    if (url.size() >= CRACK_LIMIT) return qf::fail_code(E_URL_TOO_LONG_TO_CRACK);
    UrlParts u;
    std::size_t end = url.size();
    if (end == 0) return u;

    // The last "#" counts: "a#b#c" has the fragment "c" and the path "a#b". The fragment is cut
    // first, so a ":" or "?" inside it is not taken for a scheme or a query.
    const std::size_t hash = url.rfind('#');
    if (hash != std::string_view::npos) {
        u.fragment_start = u16(hash + 1);
        u.fragment_len = u16(end - hash - 1);
        end = hash;
        if (end == 0) return u;
    }

    std::size_t rest = 0;
    // A ":" in first place is no empty scheme; it stays part of the path.
    if (url[0] != ':') {
        std::size_t i = 0;
        while (i < end && is_scheme_byte(url[i])) ++i;
        if (i < end && url[i] == ':') {
            u.scheme_len = u16(i);
            rest = i + 1;
            if (rest == end) {
                u.path_start = u16(end);
                return u;
            }
        }
    }

    std::size_t path_start = rest;
    const std::string_view body = url.substr(0, end);
    // At least one byte must follow the "//"; otherwise the slashes belong to the path.
    if (end - rest >= 3 && body.substr(rest, 2) == "//") {
        const std::size_t a_start = rest + 2;
        std::size_t a_end = body.find('/', a_start);
        if (a_end == std::string_view::npos) a_end = end;
        const std::string_view authority = body.substr(a_start, a_end - a_start);
        // Taking the last "@" lets a password hold one: "u:p@q@h" has the user "u", the password
        // "p@q" and the host "h".
        const std::size_t at = authority.rfind('@');
        const std::size_t first_colon = authority.find(':');
        const std::size_t npos = std::string_view::npos;
        // Works on positions inside the authority and adds `a_start`, since the stored offsets
        // count from the start of the URL.
        auto set_host_port = [&](std::size_t host_from, std::size_t colon) {
            // Host from `host_from` to `colon` (or the end), the port after the colon.
            u.host_start = u16(a_start + host_from);
            if (colon == npos) {
                u.host_len = u16(authority.size() - host_from);
            } else {
                u.host_len = u16(colon - host_from);
                u.port_start = u16(a_start + colon + 1);
                u.port_len = u16(authority.size() - colon - 1);
            }
        };
        if (at == npos) {
            set_host_port(0, first_colon);
        } else if (first_colon != npos && first_colon < at) {
            u.user_start = u16(a_start);
            u.user_len = u16(first_colon);
            u.password_start = u16(a_start + first_colon + 1);
            u.password_len = u16(at - first_colon - 1);
            // The first colon parts user and password, so the port needs a later one: in
            // "u:p@h:80" the last colon, at 5, lies after the "@" at 3. The search cannot fail,
            // because a first colon exists.
            const std::size_t last_colon = authority.rfind(':');
            set_host_port(at + 1, last_colon > at ? last_colon : npos);
        } else {
            u.user_start = u16(a_start);
            u.user_len = u16(at);
            set_host_port(at + 1, first_colon);
        }
        path_start = a_end;
    }

    u.path_start = u16(path_start);
    // The search covers the URL without its fragment. An index after the "?" is at least 1, even
    // for "?q", so a start of 0 is free to mean "no query".
    const std::size_t question = body.find('?', path_start);
    if (question == std::string_view::npos) {
        u.path_len = u16(end - path_start);
    } else {
        u.path_len = u16(question - path_start);
        u.query_start = u16(question + 1);
        u.query_len = u16(end - question - 1);
    }
    return u;
}

static_assert(text::is_sorted_ascii_folded(URL_SCHEMES), "URL_SCHEMES is searched by halving");

std::uint32_t scheme_of(std::string_view url) {
    std::size_t i = 0;
    while (i < url.size() && is_scheme_byte(url[i])) ++i;
    // The end must be ruled out before `url[i]` is read. The answer 0 covers both a URL without a
    // scheme and a scheme that the table lacks.
    if (i == 0 || i == url.size() || url[i] != ':') return 0;
    const std::string_view name = url.substr(0, i);
    const Scheme* row = text::find_ascii_folded(URL_SCHEMES, name);
    return row ? row->number : 0;
}

ConvResult<CrackedUrl> combine(std::string_view base, std::string_view relative) {
    auto too_long = [](const qf::ConversionError& e) {
        const auto* code = std::get_if<qf::DllCode>(&e);
        return code != nullptr && code->code == E_URL_TOO_LONG_TO_CRACK;
    };
    auto b_parts = crack(base);
    if (!b_parts) return qf::fail_code(too_long(b_parts.error()) ? E_BASE_TOO_LONG : E_BASE_UNCRACKED);
    auto r_parts = crack(relative);
    if (!r_parts) return qf::fail_code(too_long(r_parts.error()) ? E_RELATIVE_TOO_LONG : E_RELATIVE_UNCRACKED);
    const UrlParts& b = *b_parts;
    const UrlParts& r = *r_parts;

    const bool base_empty = b.scheme_len == 0 && b.user_len == 0 && b.password_len == 0 && b.host_len == 0 &&
                            b.port_len == 0 && b.path_len == 0 && b.query_len == 0 && b.fragment_len == 0;
    // The relative URL is answered as it stands, "." and ".." included. Its parts still fit,
    // because the copy has the same bytes.
    if (r.scheme_len != 0 || base_empty) {
        if (relative.size() > URL_CAPACITY) return qf::fail_code(E_URL_TOO_LONG);
        return CrackedUrl{std::string(relative), r};
    }

    // The scheme needs no test, since a relative URL with one was answered above. A lone "#" or
    // "?" also counts as empty.
    const bool rel_empty = r.user_len == 0 && r.password_len == 0 && r.host_len == 0 && r.port_len == 0 &&
                           r.path_len == 0 && r.query_len == 0 && r.fragment_len == 0;
    if (rel_empty) {
        // The base without its fragment.
        Pieces p;
        add_scheme(p, base, b);
        add_authority(p, base, b);
        p.add(part(base, b.path_start, b.path_len));
        add_query(p, base, b);
        if (p.length() > URL_CAPACITY) {
            return qf::refuse("FUN_10036b00", "a written URL longer than the capacity checked against FUN_100364e0");
        }
        std::string out(p.length(), '\0');
        p.write(out, 0);
        auto parts = crack(out);
        if (!parts) return qf::refuse("FUN_10036b00", "a failed parse of the result, not tested there");
        return CrackedUrl{std::move(out), *parts};
    }

    // The pieces before the merged path (when there is one) and after it.
    Pieces head;
    Pieces tail;
    std::optional<MergedPath> merged;
    const std::string_view r_path = part(relative, r.path_start, r.path_len);
    const std::string_view b_path = part(base, b.path_start, b.path_len);
    add_scheme(head, base, b);
    // With a host of its own, as in "//h/x", the relative URL takes nothing but the scheme from
    // the base.
    if (r.host_len != 0) {
        add_authority(head, relative, r);
        head.add(r_path);
        add_query(head, relative, r);
        add_fragment(head, relative, r);
    } else {
        add_authority(head, base, b);
        if (r_path.empty()) {
            head.add(b_path);
            if (r.query_len != 0) {
                add_query(head, relative, r);
            } else {
                add_query(head, base, b);
            }
            add_fragment(head, relative, r);
        } else {
            if (r_path.starts_with('/')) {
                head.add(r_path);
            } else if (b_path.empty()) {
                head.add("/");
                head.add(r_path);
            } else {
                merged = measure_merged(b_path, r_path);
            }
            add_query(tail, relative, r);
            add_fragment(tail, relative, r);
        }
    }
    const std::size_t total = head.length() + (merged ? merged->length : 0) + tail.length();
    if (total > URL_CAPACITY) return qf::fail_code(E_URL_TOO_LONG);

    std::string out(total, '\0');
    std::size_t at = head.write(out, 0);
    if (merged) {
        if (!write_merged(*merged, out, at)) {
            return qf::refuse("FUN_10036990", "an error of FUN_10036990, ignored by FUN_10036b00: path bytes not written");
        }
        at += merged->length;
    }
    tail.write(out, at);
    // The offsets of the two inputs do not fit the new string, so it is split afresh.
    auto parts = crack(out);
    if (!parts) return qf::fail_code(qf::E_FAIL_STATE);
    return CrackedUrl{std::move(out), *parts};
}

ConvResult<ResolvedHref> href_with(std::string_view value, std::optional<std::string_view> base,
                                   std::optional<std::string_view> page,
                                   std::span<css::externals::ExternalSpec> specs) {
    std::string buffer(value);
    const std::size_t cleaned_length = clean(buffer);
    const std::string_view cleaned = std::string_view(buffer).substr(0, cleaned_length);
    ResolvedHref out;

    // Externals are tried before the base is needed, so a matching value is answered even without
    // one.
    if (!specs.empty() && !cleaned.empty() && cleaned.front() != '#') {
        if (const auto match = css::externals::match_external(specs, cleaned)) {
            // The page part runs to the value's length before cleaning: past the cleaned
            // length lie the bytes the cleaning left in place.
            const std::string_view page_part = std::string_view(buffer).substr(match->page_start);
            auto parts = crack(page_part);
            if (!parts) return qf::refuse("FUN_1001d630", "a failed parse of the matched value (1001d760): its length is not written");
            const std::string_view path = part(page_part, parts->path_start, parts->path_len);
            const std::string_view query = part(page_part, parts->query_start, parts->query_len);
            const std::string_view fragment = part(page_part, parts->fragment_start, parts->fragment_len);
            // The extra byte is the "#", written even before an empty fragment; the "?" is counted
            // just for a query that is not empty.
            const std::size_t length = path.size() + (query.empty() ? 0 : query.size() + 1) + 1 + fragment.size();
            if (length > std::max(value.size(), URL_CAPACITY)) {
                return qf::refuse("FUN_1001d630", "the rewrite of a matched value past the 0x800 bytes of its buffer");
            }
            out.url.reserve(length);
            // Just the path is lowered; query and fragment keep their letters.
            for (const char c : path) out.url.push_back(text::ascii_lower(c));
            if (!query.empty()) out.url.append("?").append(query);
            out.url.append("#").append(fragment);
            out.document_length = qf::narrow<std::uint32_t>(out.url.size());
            out.external = qf::narrow<std::int32_t>(match->spec);
            return out;
        }
    }

    if (!base) return qf::refuse("FUN_1001ebe0", "an href without the page start of FUN_1000bd60 (conv+0xcc0 not written)");
    if (cleaned.empty()) return out;
    // A bare fragment is not resolved: "#top" is answered as it is, with its fragment at 1 and 3
    // bytes long.
    if (cleaned.front() == '#') {
        out.fragment_start = 1;
        out.fragment_length = qf::narrow<std::uint32_t>(cleaned.size() - 1);
        out.url = std::string(cleaned);
        return out;
    }
    auto combined = combine(*base, cleaned);
    if (!combined) {
        return qf::refuse("FUN_1001ebe0", "a failed URL resolution: the length reported is the capacity word of FUN_10036b00");
    }
    out.url = std::move(combined->url);
    const UrlParts& u = combined->parts;
    if (u.fragment_start != 0) {
        out.fragment_start = u.fragment_start;
        out.document_length = u.fragment_start - 1u;
        out.fragment_length = u.fragment_len;
    } else {
        out.document_length = qf::narrow<std::uint32_t>(out.url.size());
    }
    // A document length of 0 marks a link into the page itself. The comparison is byte for byte,
    // query included, and `url` stays whole.
    if (page && std::string_view(out.url).substr(0, out.document_length) == *page) out.document_length = 0;
    return out;
}

ConvResult<ResolvedHref> href(std::string_view value, std::optional<std::string_view> base,
                              std::optional<std::string_view> page) {
    return href_with(value, base, page, {});
}

ConvResult<CrackedUrl> image_url(std::string_view src, std::string_view page) {
    std::string cleaned(src);
    // The bytes that cleaning leaves past its length are cut off here. An empty source then
    // resolves to the page's own URL without its fragment.
    cleaned.resize(clean(cleaned));
    return combine(page, cleaned);
}

ConvResult<std::string> normalise_file_name(std::string_view url, bool keep_case) {
    // Bytes from this index on are escaped: the "file://" is never.
    constexpr std::size_t ESCAPE_FROM = 7;
    // "%" is left alone so that existing escapes are not escaped twice. The measuring and the
    // writing loop share this test.
    auto escaped = [](std::size_t index, unsigned char c) {
        return index >= ESCAPE_FROM && c != '/' && c != '%' && c != '\\' && URL_ESCAPES[c];
    };
    std::size_t length = 0;
    for (std::size_t i = 0; i < url.size(); ++i) length += escaped(i, static_cast<unsigned char>(url[i])) ? 3 : 1;
    if (length > URL_CAPACITY) return qf::fail_code(qf::E_FAIL_STATE);

    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto c = static_cast<unsigned char>(url[i]);
        if (escaped(i, c)) {
            append_escape(out, c, HexCase::Lower);
        } else if (c == '\\') {
            out.push_back('/');
        } else {
            out.push_back(keep_case ? static_cast<char>(c) : text::ascii_lower(static_cast<char>(c)));
        }
    }
    return out;
}

}  // namespace quorbel::conv::link
