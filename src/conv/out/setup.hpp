#pragma once
// The converter's set-up before the page loop: the link patterns handed to the builder by
// their specification codes, the ExternalDocuments specifications of the list, and the steps
// that give a new converter the list's option words, Exclude patterns and specifications.

#include <cstdint>
#include <string_view>

#include "conv/converter.hpp"
#include "css/builder.hpp"
#include "quorbel_format/error.hpp"
#include "request.hpp"

namespace quorbel::conv::out {

// Pattern specification codes.
inline constexpr std::uint32_t SPEC_ADD_EXCLUDE = 0x502002F;
inline constexpr std::uint32_t SPEC_ADD_INCLUDE = 0x5020030;
inline constexpr std::uint32_t SPEC_CLEAR_EXCLUDE = 0x502003A;
inline constexpr std::uint32_t SPEC_CLEAR_INCLUDE = 0x502003B;

// Appends `pattern` to the Exclude or re-include list, or clears one of them (the pattern is
// not read), by code. Answers 0, or -1 for any other code, which changes nothing.
[[nodiscard]] std::int32_t specification(css::builder::DocumentBuilder& builder, std::uint32_t code,
                                         std::string_view pattern);

// Appends one ExternalDocuments specification of the list to the builder's, making the
// builder's ExternalDocuments state at the first. Its flags word is the Lookup value in the
// low 16 bits and KEEP_PREFIX when KeepPrefix is 1.
void add_external_spec(css::builder::DocumentBuilder& builder, const ListSpecification& spec);

// What a new converter takes from the request, in order: the low four bits of the link
// options; the Exclude list cleared, the request's patterns appended, the re-include list
// cleared; the image-depth word (OR the image flags, AND NOT the cleared ones), the largest
// image size, document charset 0 and OPTION_CHARSET_FROM_PAGE; no ExternalDocuments, then
// each specification of the list. An Exclude pattern with a byte over 0x7F refuses before any
// pattern is appended ("FUN_00429bf0"); a code the builder does not know refuses
// ("FUN_100186b0").
[[nodiscard]] quorbel_format::ConvResult<void> set_up_converter(Converter& converter, const ConversionRequest& request);

}  // namespace quorbel::conv::out
