// Pages of any bytes through init's survey: decoded as pages are, their title taken and their
// counts made. A title is valid UTF-8 on one line, never empty, without white space at either
// end; no count exceeds the number of bytes, and a page counts one page.

#include <string>
#include <string_view>

#include "charset/decode.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "init/survey.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::fuzz {

void init_page(quorbel_format::ByteView data) {
    const std::string text = charset::decode_page_bytes(data).text;
    if (const auto title = init::page_title(text)) {
        require(quorbel_format::utf8::is_valid(*title), "a title is valid UTF-8");
        require(!title->empty(), "a title is never empty");
        require(title->find_first_of("\n\r") == std::string::npos, "a title is one line");
        require(text::trim(*title).size() == title->size(), "a title has no white space at either end");
        require(title->find("  ") == std::string::npos, "words are joined by one blank");
    }
    const init::PageStats stats = init::page_stats(data);
    require(stats.pages == 1 && stats.bytes == data.size(), "one page of its bytes");
    for (const std::uint64_t count : {stats.links, stats.names, stats.images, stats.tables})
        require(count <= data.size(), "a count is at most the byte count");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(init_page)
