#pragma once
// The steps of the page loop that decide about one page: which page comes next, whether the
// filters skip it, how its bytes are had (opened first, read only as far as its kind needs),
// which converter takes it, and the document charset it fixes; also the registration of the
// sources. They read the builder and change only what each says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conv/kind.hpp"
#include "conv/link/files.hpp"
#include "conv/link/url.hpp"
#include "conv/pixel_image.hpp"
#include "conv/sink.hpp"
#include "css/builder.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::conv::out {

using quorbel_format::ConvResult;

// The longest page file the loop reads: a larger one is the result code E_PAGE_TOO_LARGE,
// before any of it is read.
inline constexpr std::uint64_t MAX_PAGE_BYTES = link::MAX_FILE_BYTES;
inline constexpr std::uint32_t E_PAGE_TOO_LARGE = link::E_FILE_TOO_LARGE;
// A page read as a page whose bytes are no text (`kind::not_text`); the place of the refusal
// tells what it is. Not a code of the reference converter: it is the system's "the data is
// invalid".
inline constexpr std::uint32_t E_PAGE_NOT_TEXT = 0x8007000Du;
// `next_page` met an address of URL_CAPACITY bytes or more.
inline constexpr std::uint32_t E_PAGE_ADDRESS = 0xFFFFFFFFu;
// The offsite chain is followed at most so many steps.
inline constexpr std::uint32_t MAX_CHAIN_STEPS = 65536;
// How much of a page of unknown kind decides whether it is text, and whether it does.
using kind::looks_like_text;
using kind::SNIFF_BYTES;
// How much of a Palm database decides its kind.
inline constexpr std::size_t DATABASE_HEAD = 78;

// The data-source addresses of the converter, matched case exact.
inline constexpr std::string_view DATA_SOURCE_PREFIX = "vErazO://DS";

// The converters `page_kind` names beside those of `conv::kind`.
inline constexpr std::string_view CONVERTER_PALM_DOC = "FUN_10008370";   // a Palm Doc text
inline constexpr std::string_view CONVERTER_DOCUMENT = "FUN_1000f240";   // a document as page 0

// The first page from `from` on that is neither converted nor excluded, none when there is
// none; E_PAGE_ADDRESS when its address has URL_CAPACITY bytes or more.
[[nodiscard]] ConvResult<std::optional<PendingPage>> next_page(const css::builder::DocumentBuilder& builder,
                                                               std::uint32_t from);

// What the offsite chain of `page_skipped` learns of the pages of one builder as the loop goes,
// so that a page costs no walk up its referrers to the root: per page, the root of its chain of
// referrers and the steps to it, and (once asked) how far up from it the pages lie off the
// root's site, with the first page on the way that stops the count (on the root's site, or an
// address too long or that does not crack). Registration makes every referrer a page before
// the page it refers, and only such chains are kept; any other chain (a referrer changed by
// hand) is walked as it stands, every time. The referrers of the pages kept must not change.
class ReferrerChains {
public:
    // The root of `page`'s chain and the steps to it (at most MAX_CHAIN_STEPS), or none when the
    // chain is not one of referrers before their pages.
    struct Chain {
        std::uint32_t root = 0;
        std::uint32_t steps = 0;
    };
    [[nodiscard]] std::optional<Chain> chain(const css::builder::DocumentBuilder& builder, std::uint32_t page);

    // Up from `page` (not the root of its chain, whose address `root` is cracked as `root_parts`),
    // the pages off the root's site before one that is on it or the root: their count, or
    // OFFSITE_LONG_NAME / OFFSITE_NOT_CRACKED when the first page that is not off the site has an
    // address of URL_CAPACITY bytes or more, or one that does not crack. Only for a page whose
    // `chain` is known.
    static constexpr std::uint32_t OFFSITE_LONG_NAME = 0xFFFFFFFFu;
    static constexpr std::uint32_t OFFSITE_NOT_CRACKED = 0xFFFFFFFEu;
    [[nodiscard]] std::uint32_t offsite_run(const css::builder::DocumentBuilder& builder, std::uint32_t page,
                                            std::string_view root, const link::UrlParts& root_parts);

private:
    static constexpr std::uint32_t UNKNOWN = 0xFFFFFFFDu;
    void grow(std::size_t pages);

    std::vector<std::uint32_t> roots_;
    std::vector<std::uint32_t> steps_;
    std::vector<std::uint32_t> runs_;
    std::vector<std::uint32_t> stack_;  // the pages of a chain being learnt
};

// Whether the filters skip the page: deeper than the maximum depth; with SubDirOnly, under
// the folder of no source (A-Z folded); offsite unless FollowOffsite is set with a maximum
// offsite depth above 0; or more offsite steps from its root page than that depth allows
// (what the chain of its referrers gives is kept in `chains` for the later pages). Refuses an
// address of a source or of a page on the chain with URL_CAPACITY bytes or more
// ("FUN_1001be00"), and passes on the error of `is_offsite`.
[[nodiscard]] ConvResult<bool> page_skipped(const css::builder::DocumentBuilder& builder, const FilterLimits& limits,
                                            const PendingPage& page, ReferrerChains& chains);

// Whether two addresses lie on one site: their schemes and hosts equal byte for byte.
[[nodiscard]] bool same_site(std::string_view a, const link::UrlParts& a_parts, std::string_view b,
                             const link::UrlParts& b_parts);

// A page opened but not read yet.
using PageFile = link::OpenedFile;

// Opens the page at an address: a file URL opens its regular file (none when it does not
// open); http and https are the refusal "FUN_100102b0", a data-source address (11 bytes or
// more) "FUN_1000fe10"; any other address is not opened.
[[nodiscard]] ConvResult<std::optional<PageFile>> open_page(std::string_view address);

// The rest of an opened page: E_PAGE_TOO_LARGE when it is, or grows while read, over
// MAX_PAGE_BYTES; a read that fails is the refusal of the file reader.
[[nodiscard]] ConvResult<std::string> read_page(PageFile& file);

// The bytes of the page at an address: `open_page`, then `read_page`; none when not opened.
[[nodiscard]] ConvResult<std::optional<std::string>> fetch(std::string_view address);

// `fetch`, showing the file to the sink's `file_read` with the role once it opened. With a
// site, a file that a symbolic link leads out of it (`crawl::led_out_of_site`) is none, as a
// file that does not open, and is not shown.
[[nodiscard]] ConvResult<std::optional<std::string>> fetch(std::string_view address, PageSink& seen,
                                                           files::InputRole role,
                                                           const std::vector<crawl::SiteFolder>* site = nullptr);

// The kind of a page: `kind::classify` of its address, except a Palm database, which its
// first DATABASE_HEAD bytes decide (only those are read): fewer keep the refusal of
// `kind::CONVERTER_PALM`; type "TEXt" is CONVERTER_PALM_DOC; as page 0, a document (type
// "SDoc", creator "VorI") or type and creator "ToGo" is CONVERTER_DOCUMENT; else Untyped.
[[nodiscard]] kind::ContentKind page_kind(std::string_view address, quorbel_format::ByteView bytes,
                                          std::uint32_t page_number);

// The document charset that a converted page's charset fixes, or none when nothing changes
// (the document charset is fixed already, or the page has none): the builder's, which the
// page's begin fixed (`builder::document_charset_for` of its charset, or windows-1252 kept
// after 8-bit pages whose text holds a byte from 0x80 up); a builder that fixed none gives the
// page's.
[[nodiscard]] std::optional<std::uint32_t> document_charset(std::uint32_t so_far, std::uint32_t page_charset,
                                                            std::uint32_t builder_charset);

// Registers a source's URL as a page of depth 0 referred by the builder's current page, and
// answers its number (the number it has already when given twice), or none when the builder
// cannot register the address.
[[nodiscard]] std::optional<std::uint32_t> add_source(css::builder::DocumentBuilder& builder, std::string_view url);

// The current page as the loop names it in messages: the path of the address's file with "/"
// separators, as a Linux user pastes it (the path as given, or absolute; `link::file_path`),
// in the letter case the disk writes it (`link::file_path_as_found`: a page's address is keyed
// in lower case), else the address itself, as text (invalid UTF-8 as U+FFFD).
[[nodiscard]] std::string page_name(quorbel_format::ByteView address);

}  // namespace quorbel::conv::out
