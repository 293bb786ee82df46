#pragma once
// Image loading: after the last page of a document, every image its pages asked for is fetched
// and decoded once, made into one version per distinct way the pages show it (display size,
// paragraph background) and appended to the builder's image stream; and the area-average shrink
// that brings a version to its width.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/pixel_image.hpp"
#include "conv/sink.hpp"
#include "css/builder.hpp"
#include "files/lookup.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

// The image option word's ResizeLargeImages: shrink a version wider or taller than the
// builder's maximum width or height.
inline constexpr std::uint32_t IMAGE_RESIZE_LARGE = 0x20;

// An image address of this many bytes or more stops the loading.
inline constexpr std::size_t MAX_IMAGE_ADDRESS = 2048;

// The bytes of the file at an address: none when nothing is found there, an error that stops
// the conversion for an address the run cannot read.
using FetchImage = std::function<quorbel_format::ConvResult<std::optional<std::string>>(std::string_view)>;
// Told the address and the loader's code (negative) of an image that is left out.
using ImageUnloaded = std::function<void(quorbel_format::ByteView address, std::int32_t code)>;

// The bounds of what the decoders of one document write: `document_bytes` in all, past what
// each image's file accounts for at `per_file_byte` bytes a byte of it.
struct DecodeLimits {
    std::uint64_t document_bytes = MAX_DOCUMENT_DECODE_BYTES;
    std::uint64_t per_file_byte = DECODE_BYTES_PER_FILE_BYTE;
};

// Loads the images of the builder's image table, entry by entry in table order, through
// `fetch`. An entry with no pending reference, or excluded by the link patterns, is passed
// over. The offsite test (against the entry's first page) is made unless `follow_offsite` is
// set with a `max_offsite_depth` other than 0, or the address is a data-source address; an
// offsite address or a file not found leaves the entry pending, silently.
//
// For each reference still without an image, the version its display size asks for (shrunk to
// the builder's maximum sides under ResizeLargeImages; the colour key painted in its paragraph's
// background colour) is appended to the stream, and every other pending reference that shows it
// the same way shares it. A reference that asks for more than the image has shares the
// natural-size version and is marked enlarged: the first of each display size is a primary
// (state bit value 1), the others its secondaries (bit value 2, their image record the primary's
// id). An entry whose references are all served gets 0 pending references.
//
// An image the loader cannot take (its decoder's code, a stream past 2^31 - 1 bytes, memory
// that cannot be had, a chain without a free reference) goes to `unloaded` and the entry stays
// pending; the versions already appended stay. What the decoders write is bounded by `limits`
// (see MAX_DOCUMENT_DECODE_BYTES): an image whose charge is more than is left is not decoded
// and goes to `unloaded` with E_OUT_OF_MEMORY, as if its planes could not be had. A refusal of a decoder, an error of the offsite
// test or of `fetch`, an address of MAX_IMAGE_ADDRESS bytes or more and a reference id that
// names no reference stop the loading with that error; `stopped_at`, when given, then holds the
// index of the entry the loading stopped at.
[[nodiscard]] quorbel_format::ConvResult<void> load_images(css::builder::DocumentBuilder& builder,
                                                           bool follow_offsite, std::uint32_t max_offsite_depth,
                                                           const FetchImage& fetch, const ImageUnloaded& unloaded,
                                                           const DecodeLimits& limits = {},
                                                           std::size_t* stopped_at = nullptr);

// `load_images` with the files of the run (`fetch` within the site, the folders of the
// sources: an image that a symbolic link leads out of them is a file not found):
// FollowOffsite is LINK_FOLLOW_OFFSITE of `link_options`, and the images left out are told to
// the sink; `stopped_at` as for `load_images`.
[[nodiscard]] quorbel_format::ConvResult<void> images(css::builder::DocumentBuilder& builder, std::uint32_t link_options,
                                                      std::uint32_t max_offsite_depth,
                                                      const std::vector<crawl::SiteFolder>& site, PageSink& sink,
                                                      std::size_t* stopped_at = nullptr);

// Shrinks the image in place to `width` columns and ceil(height x width / old width) rows by
// area averaging: each new sample is the average of the old samples it covers, each weighed
// by the exact part of it covered, rounded half up. Rows stay `stride` apart. Every plane is
// shrunk; the samples are 8-bit. A width of 0, or an image of width 0, is the refusal
// "FUN_10017930"; a width not below the image's changes nothing. E_OUT_OF_MEMORY when the
// working row cannot be had.
[[nodiscard]] quorbel_format::ConvResult<void> shrink(PixelImage& image, std::uint32_t width);

}  // namespace quorbel::conv::out
