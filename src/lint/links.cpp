#include "lint/links.hpp"

#include <algorithm>

#include "quorbel_format/mbcs.hpp"

namespace quorbel::lint::links {

namespace qf = quorbel_format;

std::string engine_value(qf::ByteView text, bool wide, std::uint64_t start, std::uint64_t end,
                         std::span<const ReferenceSpan> references) {
    const std::size_t unit = wide ? 2 : 1;
    const std::uint64_t stop = std::min<std::uint64_t>(end, text.size());
    std::string out;
    if (start >= stop) return out;
    out.reserve(static_cast<std::size_t>(stop - start));

    // The first span at or after the start; the walk only moves forward from it.
    auto span = std::lower_bound(references.begin(), references.end(), start,
                                 [](const ReferenceSpan& r, std::uint64_t at) { return r.start < at; });
    bool first = true;
    bool after_wide = false;  // the previous character was above U+00FF
    for (std::uint64_t at = start; at < stop && stop - at >= unit;) {
        while (span != references.end() && span->start < at) ++span;
        char32_t c = 0;
        if (span != references.end() && span->start == at) {
            c = span->character;
            at = std::max(span->end, at + unit);
            ++span;
        } else {
            const auto i = static_cast<std::size_t>(at);
            c = wide ? static_cast<char32_t>(text[i] | (text[i + 1] << 8)) : static_cast<char32_t>(text[i]);
            at += unit;
        }
        const bool keep = c != 0 && ((c != '\r' && c != '\n') || first || after_wide);
        first = false;
        after_wide = c > 0xFF;
        if (keep) qf::mbcs::append_utf8(out, c < 0x200000 ? c : char32_t{0xFFFD});
    }
    return out;
}

}  // namespace quorbel::lint::links
