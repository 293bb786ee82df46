#pragma once
// The observer of the css engine's page loop: every page the loop takes is shown to a
// `PageSink` once, before it is converted, with what the loop does with it; images that the
// image loader refuses are reported to it too, and so is every file the conversion opens to
// read. Also the page the loop hands to the page converters, and the limits of the loop's
// filters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conv/kind.hpp"
#include "files/place.hpp"
#include "quorbel_format/bytes.hpp"

namespace quorbel::dom {
class TokenTape;
}

namespace quorbel::conv {

// What the loop does with a page.
enum class PageOutcome : std::uint8_t {
    Html = 0,      // given to the HTML converter
    Text = 1,      // given to the text converter
    Unopened = 2,  // it could not be opened (no such regular file, or a scheme not fetched)
    Untyped = 3,   // no converter accepts its type
    Skipped = 4,   // the loop's filters leave it out (depth, SubDirOnly, offsite)
    SameFile = 5,  // its file is a page taken already, under another address: links to it lead there
    Elsewhere = 6,  // an address of a scheme no page is read from (mailto:, tel:, news:, ftp: …): no page
};

// The file a refusal met its cause in, when that is not the page itself: an image the page
// shows, or a style sheet it links or that such a sheet imports. `kind` names it in messages
// ("image" or "sheet"); `line` is the line of the refused thing in the file, when it has one
// (the @import of a sheet).
struct RefusedFile {
    std::string kind;
    std::string path;
    std::optional<std::uint32_t> line;
    // The path, with ":" and the line when there is one.
    [[nodiscard]] std::string place() const {
        return line ? path + ":" + std::to_string(*line) : path;
    }
    friend bool operator==(const RefusedFile&, const RefusedFile&) = default;
};

// A page the loop was to read as a page whose bytes are no text (`kind::not_text`): what it is,
// and the page whose link led to it (as the loop names pages), none for a source.
struct NotTextPage {
    kind::NotText found;
    std::optional<std::string> referrer;
    friend bool operator==(const NotTextPage&, const NotTextPage&) = default;
};

// Where a conversion was when it was refused: the page it was converting (none before and after
// the page loop, but for an image or a page background, which name the page that shows them), and
// the file of the refused thing when it is another file that page names; and when the page itself
// is no text, what it is.
struct RefusalPlace {
    std::optional<std::string> page;
    std::optional<RefusedFile> file;
    std::optional<NotTextPage> not_text{};
    friend bool operator==(const RefusalPlace&, const RefusalPlace&) = default;
};

// A page as the loop shows it. Every view is valid during the call only: a sink copies what
// it keeps.
struct ObservedPage {
    PageOutcome outcome = PageOutcome::Skipped;
    // The page as read (memory page or file), before any decoding: present for Html and Text
    // only.
    std::optional<quorbel_format::ByteView> bytes;
    // The address as registered: the file URL of a source, the resolved address of a link.
    quorbel_format::ByteView address;
    // The page as the loop's messages name it (`conv::out::page_name`: the path of its file as
    // the disk writes it, where the address may be lower-cased); none when whoever shows the
    // page names it by the path of its address.
    std::optional<std::string_view> name;
    std::uint32_t page_number = 0;  // its link-target number in the builder, from 0
    std::uint32_t depth = 0;        // its link level: 0 for a source
    std::uint32_t referrer = 0;     // the page whose link registered it; 0xFFFFFFFF for a source
    // Text: the charset its list gives text pages (Source/CharSet, an IANA MIB number), 0 for none.
    std::uint32_t text_charset = 0;
    // SameFile: the address of the page first taken from the same file.
    std::optional<quorbel_format::ByteView> same_as;
    // Unopened because a symbolic link leads a linked page out of the site (to a file outside
    // the folders of the sources): where its file lies, its real path.
    std::optional<std::string_view> outside;
    // Html: the recording of the conversion's read of the page, when its sink asked for one
    // and the read was made (complete or given up, see `dom::TokenTape`); none otherwise.
    const dom::TokenTape* tape = nullptr;
};

// The observer of a conversion. The loop and the image loader call it on the conversion's
// thread, in the order things happen; a page is shown before its conversion starts and stays
// shown when the conversion is refused later. No call answers anything, and nothing a sink
// does changes the document. A sink that hands pages to another thread copies them before the
// call returns; a sink that wraps another hands every call on.
class PageSink {
public:
    PageSink() = default;
    PageSink(const PageSink&) = delete;
    PageSink& operator=(const PageSink&) = delete;
    virtual ~PageSink() = default;

    // One page the loop takes.
    virtual void page(const ObservedPage& page) = 0;
    // An image whose loader failed: its address and the negative result code of the loader.
    virtual void image_unloaded(quorbel_format::ByteView address, std::int32_t code) = 0;
    // A file the conversion opened to read (a page, a linked sheet, an image), by the path it
    // was opened by and its identity, once it opened and before its bytes are used; a file read
    // twice is shown twice. Nothing by default.
    virtual void file_read(std::string_view /*path*/, files::FileId /*id*/, files::InputRole /*role*/) {}
    // Where the reader of the page shown last records its read of the page, when the sink
    // wants it recorded: the HTML converter, right after `page` of an Html page, shows its one
    // read to the tape and ends it with the read's answer; the sink keeps the tape with its
    // copy of the page. None by default, and none for any page but the one just shown (a sink
    // that wraps another asks the inner sink only for a page it passed on). Valid until the
    // next call to the sink.
    [[nodiscard]] virtual dom::TokenTape* page_tape() { return nullptr; }
    // The read of the page shown last is over (its tape, if any, ended): a sink keeping the page
    // for its tape may hand it on now. Nothing by default; a sink that wraps another passes it on
    // as it does `page_tape`.
    virtual void page_read() {}

    // Whether the sink wants the files each page names besides its links; false by default.
    // Only then does a reader of pages look for them, in the read it makes of the page anyway,
    // and call the two methods below, in the page's order, after `page` of that page.
    [[nodiscard]] virtual bool wants_names() const { return false; }
    // A file a page names as a sheet, an image, a background, an object or a script: the value
    // as written (references decoded) and the path of the page it is resolved against.
    virtual void file_named(std::string_view /*page_path*/, std::string_view /*value*/, files::InputRole /*role*/) {}
    // The CSS text of a page's style element or style attribute, whose `@import`s and `url()`s
    // name files too.
    virtual void style_named(std::string_view /*page_path*/, std::string_view /*css*/) {}
    // Before the names of a page whose file a reader knows (the walk of a site's links): the
    // path it read the page by, which the names that follow give as theirs, and the file's
    // identity. Nothing by default.
    virtual void names_of_page(std::string_view /*page_path*/, files::FileId /*id*/) {}
};

// A sink that keeps nothing.
class NullSink final : public PageSink {
public:
    void page(const ObservedPage& /*page*/) override {}
    void image_unloaded(quorbel_format::ByteView /*address*/, std::int32_t /*code*/) override {}
};

// What pages name besides their links (their style sheets, images, backgrounds, objects and
// scripts), which no output of the run may replace whether the engine read them or not: told of
// each such name a recording sink is shown, it adds those files to the run's files.
class NamedFilesRecorder {
public:
    NamedFilesRecorder() = default;
    NamedFilesRecorder(const NamedFilesRecorder&) = delete;
    NamedFilesRecorder& operator=(const NamedFilesRecorder&) = delete;
    virtual ~NamedFilesRecorder() = default;

    // As PageSink::file_named and PageSink::style_named, with the run's files to add to.
    virtual void name(std::string_view page_path, std::string_view value, files::InputRole role,
                      files::InputFiles& files) = 0;
    virtual void style(std::string_view page_path, std::string_view css, files::InputFiles& files) = 0;
};

// A sink that records every file read into `files` (borrowed), and with a recorder (borrowed)
// every file a page names too (it then wants the names), and hands each other call on to the
// inner sink (borrowed), so that no output of the run replaces one of them.
class RecordingSink final : public PageSink {
public:
    RecordingSink(PageSink& inner, files::InputFiles& files, NamedFilesRecorder* named = nullptr)
        : inner_(&inner), files_(&files), named_(named) {}

    void page(const ObservedPage& page) override { inner_->page(page); }
    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override {
        inner_->image_unloaded(address, code);
    }
    void file_read(std::string_view path, files::FileId id, files::InputRole role) override {
        files_->add(id, std::string(path), role);
        inner_->file_read(path, id, role);
    }
    [[nodiscard]] dom::TokenTape* page_tape() override { return inner_->page_tape(); }
    void page_read() override { inner_->page_read(); }
    [[nodiscard]] bool wants_names() const override { return named_ != nullptr; }
    void file_named(std::string_view page_path, std::string_view value, files::InputRole role) override {
        if (named_ != nullptr) named_->name(page_path, value, role, *files_);
    }
    void style_named(std::string_view page_path, std::string_view css) override {
        if (named_ != nullptr) named_->style(page_path, css, *files_);
    }

private:
    PageSink* inner_;
    files::InputFiles* files_;
    NamedFilesRecorder* named_;
};

// A page the loop has taken, as it hands it to the page converters.
struct PendingPage {
    quorbel_format::Bytes address;  // a copy of the registered address
    std::uint32_t page_number = 0;
    std::uint32_t depth = 0;
    std::uint32_t referrer = 0;
    friend bool operator==(const PendingPage&, const PendingPage&) = default;
};

// What the loop's filters apply.
struct FilterLimits {
    std::uint32_t max_depth = 0;          // the request's depth
    std::uint32_t max_offsite_depth = 0;  // the list's MaximumOffsiteDepth
    std::uint32_t link_options = 0;       // LINK_FOLLOW_OFFSITE, LINK_SUBDIR_ONLY
    std::uint32_t source_count = 0;       // the distinct source pages: pages 0 to source_count - 1
};

// Bits of the list's link options word that the loop reads.
inline constexpr std::uint32_t LINK_FOLLOW_OFFSITE = 1;
inline constexpr std::uint32_t LINK_SUBDIR_ONLY = 2;
inline constexpr std::uint32_t LINK_UNRESOLVED_DETAIL = 4;

}  // namespace quorbel::conv
