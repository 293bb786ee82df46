/*
 * Brings a converter's builder to the state a request asks for: link option bits, link patterns,
 * image options, document charset and external specifications. set_up_converter drives the rest:
 * it sends each pattern change through specification by code, turning a -1 into a refusal, and
 * rebuilds the external state with one add_external_spec per list entry. A refusal returns at
 * once, so the steps already done stay in the builder and the later ones have not run.
 */
#include "conv/out/setup.hpp"

#include <algorithm>

namespace quorbel::conv::out {

namespace b = css::builder;
namespace qf = quorbel_format;

namespace {

[[nodiscard]] qf::Bytes bytes_of(std::string_view text) { return qf::Bytes(text.begin(), text.end()); }

// The link options bits that the list decides.
constexpr std::uint32_t LIST_LINK_OPTIONS = 0xF;

}  // namespace

std::int32_t specification(b::DocumentBuilder& builder, std::uint32_t code, std::string_view pattern) {
    switch (code) {
    case SPEC_ADD_EXCLUDE: builder.exclude_patterns.push_back(bytes_of(pattern)); return 0;
    case SPEC_ADD_INCLUDE: builder.include_patterns.push_back(bytes_of(pattern)); return 0;
    case SPEC_CLEAR_EXCLUDE: builder.exclude_patterns.clear(); return 0;
    case SPEC_CLEAR_INCLUDE: builder.include_patterns.clear(); return 0;
    default: return -1;
    }
}

void add_external_spec(b::DocumentBuilder& builder, const ListSpecification& spec) {
    if (!builder.externals) builder.externals.emplace();
    const std::uint32_t flags = std::uint32_t{spec.lookup} | (spec.keep_prefix == 1 ? css::externals::KEEP_PREFIX : 0);
    css::externals::push_spec(*builder.externals, qf::as_bytes(spec.path), qf::as_bytes(spec.prefix), qf::as_bytes(spec.map_file),
                              flags);
}

qf::ConvResult<void> set_up_converter(Converter& converter, const ConversionRequest& request) {
    b::DocumentBuilder& builder = converter.builder;
    const ListOptions& options = request.options;
    // The builder's higher bits survive and the list's higher bits are dropped: 0x35 with list
    // options 0x1A gives 0x30 | 0xA = 0x3A.
    builder.link_options = (builder.link_options & ~LIST_LINK_OPTIONS) | (options.link_options & LIST_LINK_OPTIONS);

    const auto specify = [&builder](std::uint32_t code, std::string_view pattern) -> qf::ConvResult<void> {
        if (specification(builder, code, pattern) == -1)
            return qf::refuse("FUN_100186b0", "a builder slot met a case whose code is not established (css/builder)");
        return {};
    };
    if (auto r = specify(SPEC_CLEAR_EXCLUDE, {}); !r) return r;
    // The whole list is checked before the first append, so a refusal here leaves the Exclude list
    // empty rather than half filled. The cast matters where char is signed: byte 0x80 would
    // compare as -128 and pass.
    const bool over_7f = std::any_of(request.excludes.begin(), request.excludes.end(), [](const std::string& p) {
        return std::any_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    });
    if (over_7f)
        return qf::refuse("FUN_00429bf0",
                          "an Exclude pattern with a byte over 0x7f: the bytes vErazO.exe sends by 0x502002f are not "
                          "established");
    for (const std::string& pattern : request.excludes)
        if (auto r = specify(SPEC_ADD_EXCLUDE, pattern); !r) return r;
    if (auto r = specify(SPEC_CLEAR_INCLUDE, {}); !r) return r;

    // Clearing comes last, so a bit present in both words ends up off: 0x1 with flags 0x6 and
    // cleared 0x4 gives 0x7, then 0x3.
    builder.image_options = (builder.image_options | options.image_flags) & ~options.image_flags_cleared;
    builder.max_image_width = options.maximum_width;
    builder.max_image_height = options.maximum_height;
    builder.document_charset = converter.utf8_document ? b::MIB_UTF8 : 0;
    builder.option_flags |= b::OPTION_CHARSET_FROM_PAGE;

    // Without the reset, add_external_spec would append to the specifications already there; with
    // an empty list the state stays absent.
    builder.externals.reset();
    for (const ListSpecification& spec : options.specifications) add_external_spec(builder, spec);
    return {};
}

}  // namespace quorbel::conv::out
