#pragma once
// The records of the document builder: pages, link targets, links, names, format runs, style
// frames, groups, breaks, bookmarks, images and image maps, the two interned format records,
// and the handle sizes that name an entry of a fixed-size table by its byte offset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorbel_format/bytes.hpp"

namespace quorbel::css::builder {

// None, in every field that holds an index, a handle or an offset.
inline constexpr std::uint32_t NONE = 0xFFFFFFFF;

// Written sizes of the fixed-size entries: an entry's handle is its number times its size.
inline constexpr std::uint32_t PAGE_SIZE = 72;
inline constexpr std::uint32_t TARGET_SIZE = 24;
inline constexpr std::uint32_t LINK_SIZE = 28;
inline constexpr std::uint32_t GROUP_SIZE = 20;
inline constexpr std::uint32_t IMAGE_SIZE = 36;
inline constexpr std::uint32_t BREAK_SIZE = 12;
inline constexpr std::uint32_t BOOKMARK_SIZE = 16;
inline constexpr std::uint32_t TABLE_ROW_SIZE = 44;

// Value records, equal when their bytes are equal; index 0 of each table is the default.
using ParagraphFormat = std::array<std::uint8_t, 60>;  // bytes 4 and 5: the two spacing bytes
using CharacterFormat = std::array<std::uint8_t, 56>;  // byte 4: the font size
using CellFormat = std::array<std::uint8_t, 44>;

// Byte-string keys of the builder's maps (target keys, names, image addresses), looked up
// without copying the bytes.
struct KeyHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view key) const noexcept {
        return std::hash<std::string_view>{}(key);
    }
};
using KeyMap = std::unordered_map<std::string, std::uint32_t, KeyHash, std::equal_to<>>;

[[nodiscard]] inline std::string_view key_of(quorbel_format::ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// One converted page, appended when the page ends.
struct PageEntry {
    std::uint32_t target;         // index of the page's address among the link targets
    std::uint32_t target_again;   // the same index: the record keeps a second target field
    std::uint32_t name_list;      // 1-based number of the page's name list, 0 = no names
    std::uint32_t name_count;
    std::uint32_t map_name_list;  // 1-based number of its list of map names, 0 = none
    std::uint32_t map_count;
    std::uint32_t first_link;     // link handle
    std::uint32_t link_count;
    std::uint32_t first_image;    // image handle
    std::uint32_t image_count;
    std::uint32_t first_break;    // break handle
    std::uint32_t break_count;
    std::uint32_t reserved;       // always 0
    std::uint32_t table_total;    // tables opened in the document so far
    std::uint32_t start;          // text positions
    std::uint32_t end;
    std::uint32_t flags;          // PAGE_BACKGROUND, PAGE_CLASS
    std::uint32_t title;          // offset in the title stream, NONE without a title
    friend bool operator==(const PageEntry&, const PageEntry&) = default;
};
inline constexpr std::uint32_t PAGE_BACKGROUND = 1;  // the page has a background colour
inline constexpr std::uint32_t PAGE_CLASS = 2;       // the page's class bit

// An address the document refers to (also the page queue of the conversion).
struct TargetEntry {
    std::uint32_t depth;       // link depth at which it was first reached
    std::uint32_t referrer;    // number of the page current when it was registered
    std::uint32_t last_link;   // handle of the most recent link to it, NONE = none
    std::uint32_t link_count;
    std::uint32_t page_slot;   // page handle once begun (NONE before); for an external
                               // target the index of its ExternalDocuments specification
    std::uint16_t reserved;
    std::uint16_t flags;       // TARGET_EXCLUDED, TARGET_EXTERNAL
    friend bool operator==(const TargetEntry&, const TargetEntry&) = default;
};
inline constexpr std::uint16_t TARGET_EXCLUDED = 4;  // excluded by the link patterns
inline constexpr std::uint16_t TARGET_EXTERNAL = 8;  // a page of another document

// A span of text (or an image, map area or bookmark) leading to a target.
struct LinkEntry {
    std::uint32_t target;
    std::uint32_t fragment;     // offset of the fragment record in the record stream, NONE = none
    std::uint32_t previous;     // handle of the link to the same target made before, NONE = none
    std::uint32_t page;         // page handle; NONE for links of images, map areas and bookmarks
    std::uint32_t start;
    std::uint32_t end;          // a text position, or the kind code of a link without a page
    std::uint32_t destination;  // NONE until the document is finished
    friend bool operator==(const LinkEntry&, const LinkEntry&) = default;
};
// The end field of a link without a page tells its kind: a bookmark's link (its start is the
// bookmark's handle), a map area's (0x60000 + the area's number) or an image's usemap reference.
inline constexpr std::uint32_t LINK_BOOKMARK = 0x10000;
inline constexpr std::uint32_t LINK_MAP_AREA = 0x60000;
inline constexpr std::uint32_t LINK_USEMAP = 0x70000;
// A link resolved into another document: its target is NONE, its fragment field this value and
// its destination the target's index in the flat list of other documents' targets; a link
// without a page keeps its target and fragment and gets LINK_END_EXTERNAL in its end field.
inline constexpr std::uint32_t LINK_FRAGMENT_EXTERNAL = 0x50000;
inline constexpr std::uint32_t LINK_END_EXTERNAL = 0x80000000;

// A named position of a page (an anchor), or a map name with its map key.
struct NameEntry {
    quorbel_format::Bytes name;
    std::uint32_t value;
    friend bool operator==(const NameEntry&, const NameEntry&) = default;
};

struct NameList {
    std::vector<NameEntry> entries;
    KeyMap index;  // name bytes -> entry
};

struct FormatRun {
    std::uint32_t start;   // text position
    std::uint32_t format;  // format index, NONE = no format
    friend bool operator==(const FormatRun&, const FormatRun&) = default;
};

// The style state: an opaque tag of the style applier and the two current format indices.
struct StyleFrame {
    std::uint32_t tag;
    std::uint32_t paragraph;
    std::uint32_t character;
    friend bool operator==(const StyleFrame&, const StyleFrame&) = default;
};

// The nesting of a block element.
struct GroupRecord {
    std::uint32_t next;       // handle of the next group at the same depth under the same parent
    std::uint32_t start;
    std::uint32_t end;        // equal to the start until the group closes
    std::uint32_t paragraph;  // paragraph format index current when the group opened
    std::uint16_t depth;
    std::uint16_t kind;       // GROUP_HAS_CHILDREN is set when a child opens
    friend bool operator==(const GroupRecord&, const GroupRecord&) = default;
};
inline constexpr std::uint16_t GROUP_HAS_CHILDREN = 1;
inline constexpr std::uint16_t GROUP_KEEP_ALWAYS = 2;

struct BreakEntry {
    std::uint32_t position;
    std::uint32_t zero;  // always 0
    std::uint32_t kind;
    friend bool operator==(const BreakEntry&, const BreakEntry&) = default;
};

struct BookmarkEntry {
    std::uint32_t name_offset;  // in the bookmark text
    std::uint32_t name_length;
    std::uint32_t link;         // link handle
    std::uint32_t destination;  // NONE until the link is resolved
    friend bool operator==(const BookmarkEntry&, const BookmarkEntry&) = default;
};

// One distinct image address of the document, in the order of first use.
struct ImageEntry {
    quorbel_format::Bytes address;     // resolved, without its fragment
    std::uint32_t latest_reference;    // id of the latest ImageReference to it
    std::uint32_t reference_count;
    std::uint32_t first_page;          // page number when first used
    std::uint32_t pending_references;  // references the image loader has not served yet
    std::uint8_t excluded;             // 1 when the link patterns exclude the address
};

// One use of an image; its id is 36 times its index.
struct ImageReference {
    quorbel_format::Bytes address;
    std::uint32_t flags;               // IMAGE_BACKGROUND, IMAGE_NO_USEMAP
    std::uint32_t width;               // from the attributes, 0 when absent
    std::uint32_t height;
    std::uint32_t previous;            // id of the previous reference to the same image, NONE
    std::uint32_t image_record;        // NONE until the image loader gives it
    std::uint32_t position;            // text position of its anchor character
    std::uint8_t state;                // 4 when excluded; bit values 1 and 2 belong to the loader
    std::array<std::uint8_t, 3> colour;
    friend bool operator==(const ImageReference&, const ImageReference&) = default;
};
inline constexpr std::uint32_t IMAGE_BACKGROUND = 1;
inline constexpr std::uint32_t IMAGE_NO_USEMAP = 2;

// An area of an image map.
struct MapArea {
    std::uint32_t shape;  // 0 default, 1 rectangle, 2 circle, 3 polygon
    std::vector<std::uint32_t> coordinates;
    quorbel_format::Bytes address;
    quorbel_format::Bytes fragment;
    std::uint32_t spec;   // ExternalDocuments specification index, NONE = none
    friend bool operator==(const MapArea&, const MapArea&) = default;
};

struct PendingMap {
    std::vector<MapArea> areas;
    std::optional<std::uint32_t> name_entry;  // its entry in the page's map-name list
};

struct KeptMap {
    std::vector<MapArea> areas;
    std::vector<std::uint32_t> links;  // link handle per area, NONE without a link
    std::uint32_t key;                 // byte offset in the written image-map data
    std::uint32_t use_count;
};

}  // namespace quorbel::css::builder
