// Texts, folder and file names of any bytes (NUL-separated pieces: title, author, version,
// copyright, then pages "folder/…/name") through init's generated start and bookmarks pages in
// both encodings and through the text of its list: a UTF-8 page is valid UTF-8, an ASCII page
// holds no byte above 0x7F, and the list, read back by the list's XML reader, gives every value
// as given (invalid UTF-8 as U+FFFD; the characters XML cannot hold as U+FFFD).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "init/files.hpp"
#include "ixl/xml.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

// Bounds the work of one input: with the four leading texts, at most 68 pieces are cut, so at most
// 64 become pages.
constexpr std::size_t MAX_PAGES = 64;

// Cuts the input at its NUL bytes and keeps empty pieces, so a position always means the same
// thing. "a\0b" gives "a", "b", "", "", and an empty input gives four empty texts. Anything after
// the 68th piece is dropped.
std::vector<std::string> pieces_of(std::string_view data) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (out.size() < MAX_PAGES + 4) {
        const std::size_t nul = data.find('\0', at);
        // A trailing NUL leaves `at` equal to the size, where substr still gives a valid empty
        // piece.
        out.emplace_back(data.substr(at, nul == std::string_view::npos ? std::string_view::npos : nul - at));
        if (nul == std::string_view::npos) break;
        at = nul + 1;
    }
    // Only ever pads: the caller reads pieces 0 to 3 without checking, and its loop from 4 then
    // finds no pages in a short input.
    out.resize(std::max<std::size_t>(out.size(), 4));
    return out;
}

// The value the list should give back for a text.
std::string expected_value(std::string_view text) {
    // Invalid sequences are replaced first, so the walk below meets only whole characters and can
    // step by their decoded length.
    std::string valid = quorbel_format::utf8::lossy(text);
    std::string out;
    for (std::size_t at = 0; at < valid.size();) {
        const auto d = quorbel_format::utf8::decode_one(valid, at);
        const char32_t c = d.value;
        // Tab, line feed and carriage return are the only characters below 0x20 that are kept.
        // "a\x01b" becomes "a", U+FFFD, "b".
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
            out.append("\xEF\xBF\xBD");
        } else {
            out.append(valid, at, d.length);
        }
        at += d.length;
    }
    return out;
}

// The text of the first `name` child of `parent` (the concatenated text children).
std::string child_text(ixl::xml::Node parent, std::string_view name) {
    const ixl::xml::Node node = parent.child(name);
    // Checked before the children are read, so a missing element is reported as such and not
    // mistaken for an empty value.
    require(static_cast<bool>(node), "the element is written");
    std::string out;
    for (const ixl::xml::Node child : node.children())
        if (child.kind() == ixl::xml::Kind::text) out.append(child.text());
    return out;
}

}  // namespace

void init_files(quorbel_format::ByteView data) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    const std::vector<std::string> pieces = pieces_of(bytes);
    // The first four pieces serve again further down as start link, destination, bookmarks path
    // and specification, so one input tries the same bytes in several places.
    const init::DocumentTexts texts{"n", pieces[0], pieces[1], pieces[2], "", pieces[3]};
    std::vector<dir::FolderEntry> pages;
    std::vector<std::string> titles;
    std::vector<std::size_t> indices;
    for (std::size_t i = 4; i < pieces.size(); ++i) {
        // The last slash divides folder from name: "a/b/c.htm" gives folder "a/b", name "c.htm"
        // and path "/site/a/b/c.htm". Without a slash the folder is empty; after a final slash the
        // name is.
        const std::size_t slash = pieces[i].rfind('/');
        dir::FolderEntry entry;
        entry.folder = slash == std::string::npos ? std::string() : pieces[i].substr(0, slash);
        entry.name = slash == std::string::npos ? pieces[i] : pieces[i].substr(slash + 1);
        entry.path = "/site/" + pieces[i];
        pages.push_back(std::move(entry));
        titles.push_back(pieces[i]);
        // Pages are numbered from 0 while their pieces start at 4, so piece 4 has index 0. The
        // three vectors grow together and stay the same length.
        indices.push_back(i - 4);
    }
    const init::StartLink start{pieces[0], pieces[1]};
    for (const auto encoding : {dir::PageEncoding::Utf8, dir::PageEncoding::Ascii}) {
        for (const std::string& text : {init::contents_page(texts, start, pages, indices, titles, pieces[0], encoding),
                                        init::bookmarks_page(pages, pieces[0], encoding)}) {
            // The text is checked before page_bytes encodes it, so a fault in building the page is
            // told apart from one in encoding it.
            require(quorbel_format::utf8::is_valid(text), "a generated page's text is valid UTF-8");
            const quorbel_format::Bytes written = dir::page_bytes(text, encoding);
            if (encoding == dir::PageEncoding::Ascii) {
                for (const auto b : written) require(b < 0x80, "an ASCII page holds no byte above 0x7F");
            } else {
                require(quorbel_format::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(written.data()),
                                                                        written.size())),
                        "a UTF-8 page is valid UTF-8");
            }
        }
    }

    init::InitDocument doc;
    doc.texts = texts;
    // Sources take the pieces as they are, without the "/site/" put before the pages' paths,
    // because the read-back compares them with these very strings.
    for (std::size_t i = 4; i < pieces.size(); ++i) doc.sources.push_back(pieces[i]);
    doc.bookmarks_path = pieces[1];
    doc.specifications.push_back({pieces[2], pieces[3]});
    const std::string list = init::list_text({doc}, pieces[0]);
    auto tree = ixl::xml::parse(list);
    require(tree.has_value(), "the list is well-formed XML");
    const ixl::xml::Node document = tree->root().child("vErazODocument");
    require(static_cast<bool>(document), "one document");
    const ixl::xml::Node sources = document.child("Source").child("Sources");
    // Counts the source elements met, and so is also the index of the expected source. Comparing
    // by position checks the order and keeps duplicates apart.
    std::size_t k = 0;
    for (const ixl::xml::Node path : sources.children()) {
        if (!path.is_element()) continue;
        // Has to come before the comparison below, which indexes doc.sources with k.
        require(k < doc.sources.size(), "no extra source");
        std::string value;
        for (const ixl::xml::Node t : path.children()) value.append(t.text());
        require(value == expected_value(doc.sources[k]), "a source reads back as given");
        ++k;
    }
    // The loop alone would accept a list that ends early; this makes the counts equal.
    require(k == doc.sources.size(), "every source is written");
    const ixl::xml::Node messages = document.child("Messages");
    require(child_text(messages, "Title") == expected_value(texts.title), "the title reads back");
    require(child_text(messages, "AuthorName") == expected_value(texts.author), "the author reads back");
    require(child_text(messages, "Version") == expected_value(texts.version), "the version reads back");
    require(child_text(messages, "Copyright") == expected_value(texts.copyright), "the copyright reads back");
    // The destination was passed as pieces[0] and is expected with a slash added: "out" reads back
    // as "out/", and an empty piece as "/".
    require(child_text(document.child("Destination").child("Files"), "Path") == expected_value(pieces[0] + "/"),
            "the destination reads back");
    require(child_text(document.child("Bookmarks").child("Document"), "Path") == expected_value(pieces[1]),
            "the bookmarks path reads back");
    const ixl::xml::Node spec = document.child("LinkOptions").child("ExternalDocuments").child("Specification");
    require(child_text(spec, "Prefix") == expected_value(pieces[2]), "the prefix reads back");
    require(child_text(spec, "Path") == expected_value(pieces[3]), "the document name reads back");
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(init_files)
