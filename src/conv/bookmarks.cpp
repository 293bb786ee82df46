#include "conv/bookmarks.hpp"

namespace quorbel::conv::bookmarks {

quorbel_format::ConvResult<void> convert_file(Converter& /*converter*/, std::string_view /*path*/,
                                              std::uint32_t /*document_charset*/) {
    return quorbel_format::refuse("bookmarks", "the bookmarks file is not available in this build yet");
}

}  // namespace quorbel::conv::bookmarks
