/*
 * Packs the lexer events of one page read into compact records and later rebuilds them for another
 * observer. `begin_page` opens a pass and settles where its text lives, `token` adds to the pass
 * last opened, `end` closes the tape, and only then does `replay` walk the passes in order.
 * Records refer to each other by index or offset, not by pointer, so the vectors may move as they
 * grow. Storage is charged to one byte budget before it is filled. Passing that budget, or meeting
 * an offset beyond 32 bits, drops the whole recording, since a partial one would replay as a
 * shorter page.
 */
#include "dom/tape.hpp"

#include <algorithm>
#include <cstring>

namespace quorbel::dom {

namespace qf = quorbel_format;

namespace {

// Whether every one of the offsets fits in 32 bits.
constexpr bool narrow_fits(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
    // A bit at position 32 or above in one value survives the OR: four times 0xFFFFFFFF passes, a
    // single 0x100000000 fails.
    return ((a | b | c | d) >> 32) == 0;
}

// Whether the bytes at `text` are those of `name`: names are a few bytes, which a loop compares
// sooner than a call.
bool same_bytes(const std::uint8_t* text, std::string_view name) {
    // Reads `name.size()` bytes at `text` unchecked, so the caller must bound them first. An empty
    // name matches.
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (text[i] != static_cast<std::uint8_t>(name[i])) return false;
    }
    return true;
}

}  // namespace

// The page size is capped before it is multiplied, so the product cannot overflow. A page of 1000
// bytes gets 65536 + 4000 = 69536 bytes; from 16 KiB below 8 MiB upwards the bound is TAPE_MOST.
TokenTape::TokenTape(qf::ByteView page)
    : page_data_(page.data()),
      page_size_(page.size()),
      most_(std::min(TAPE_MOST, TAPE_SLACK + std::min(page.size(), TAPE_MOST) * 4)) {}

// May run in the middle of `token`, where it destroys the records that references there point to:
// after a failed `hold` or `keep_name` the caller must return without touching them. `given_up_`
// is not cleared again, so later passes are ignored.
void TokenTape::give_up() {
    given_up_ = true;
    recording_ = false;
    held_ = 0;
    // Swapping with an empty vector gives the memory back, which `clear` would keep as capacity.
    std::vector<Pass>().swap(passes_);
    std::vector<Token>().swap(tokens_);
    std::vector<Attribute>().swap(attributes_);
    std::string().swap(names_);
    std::u16string().swap(copies_);
}

bool TokenTape::keep_name(std::string_view name, std::uint64_t start, std::uint32_t& at, std::uint8_t& flags) {
    // `start` is bounded before the subtraction, which would otherwise wrap, and both bounds come
    // before the bytes are read. In a pass kept as a copy `text_` is null, so its names go to
    // `names_`.
    if (text_ != nullptr && start <= text_size_ && name.size() <= text_size_ - start &&
        same_bytes(text_ + start, name)) {
        at = static_cast<std::uint32_t>(start);
        return true;
    }
    // `hold` stands last, so a name refused by the other tests is not charged.
    if (name.size() > 0xFF || (names_.size() >> 32) != 0 || !hold(name.size())) {
        // `hold` has already given up when it fails; the two tests before it have not.
        if (!given_up_) give_up();
        return false;
    }
    at = static_cast<std::uint32_t>(names_.size());
    // Added to the flags, not assigned: a tag's UNTERMINATED and SLASH are already in them.
    flags = static_cast<std::uint8_t>(flags | NAME_KEPT);
    names_.append(name);
    return true;
}

void TokenTape::begin_page(const std::uint8_t* text, std::size_t length, bool wide, const Builder& /*builder*/) {
    if (given_up_ || ended_) return;
    recording_ = false;
    text_ = nullptr;
    text_size_ = 0;
    if ((length >> 32) != 0) return give_up();
    Pass pass;
    // This also marks where the pass before ends, as no token count is kept.
    pass.first_token = tokens_.size();
    pass.length = length;
    pass.wide = wide;
    // Compared by address and length, not by content: an equal text at another address is copied.
    pass.page_text = !wide && text == page_data_ && length == page_size_;
    if (pass.page_text) {
        if (!hold(sizeof(Pass))) return;
        text_ = text;
        text_size_ = length;
    } else {
        // Rounds an odd length up and leaves an empty text one unit: 5 bytes take 3 units, 4 bytes
        // also 3, none take 1.
        const std::size_t units = length / 2 + 1;
        if (!hold(sizeof(Pass) + units * sizeof(char16_t))) return;
        // An index, because the next pass's `resize` may move the copies.
        pass.copy_at = copies_.size();
        copies_.resize(copies_.size() + units);
        // `memcpy` may not be handed a null pointer even for no bytes, and an empty text may have
        // one.
        if (length != 0) std::memcpy(copies_.data() + pass.copy_at, text, length);
    }
    // Room for about a token for every 24 bytes of the page, and an attribute for every 64.
    if (tokens_.empty()) {
        // Limited to what the budget has left after the pass itself. Nothing is charged here:
        // `token` charges each record when it comes.
        tokens_.reserve(std::min(page_size_ / 24, (most_ - held_) / sizeof(Token)));
        attributes_.reserve(std::min(page_size_ / 64, (most_ - held_) / sizeof(Attribute)));
    }
    passes_.push_back(pass);
    recording_ = true;
}

void TokenTape::token(const LexEvent& event) {
    if (!recording_) return;
    // Pays for the token and all its attributes at once, before one is stored; names that must be
    // copied are charged in `keep_name`.
    if (!hold(sizeof(Token) + event.attributes.size() * sizeof(Attribute))) return;
    // The reference stays good while attributes and names are added, since they go to other
    // vectors; only giving up invalidates it.
    Token& t = tokens_.emplace_back();
    t.kind = event.kind;
    bool fits = true;
    switch (event.kind) {
        case LexKind::StartTag:
        case LexKind::EndTag: {
            fits = narrow_fits(event.tag_start, event.tag_end, event.name_start, event.name_end) &&
                   narrow_fits(attributes_.size(), event.attributes.size(), 0, 0);
            // Leaves the switch with `fits` false, so the unfinished token is freed with the rest
            // at the end.
            if (!fits) break;
            t.at[0] = static_cast<std::uint32_t>(event.tag_start);
            t.at[1] = static_cast<std::uint32_t>(event.tag_end);
            t.at[2] = static_cast<std::uint32_t>(event.name_start);
            t.at[3] = static_cast<std::uint32_t>(event.name_end);
            // Taken before the loop below appends, so the tag's attributes are one run from this
            // index.
            t.first_attribute = static_cast<std::uint32_t>(attributes_.size());
            t.attribute_count = static_cast<std::uint32_t>(event.attributes.size());
            t.code = event.tag_code;
            t.flags = static_cast<std::uint8_t>((event.unterminated ? UNTERMINATED : 0) | (event.slash ? SLASH : 0));
            t.name_size = static_cast<std::uint8_t>(event.name.size());
            // On failure `t` no longer exists, hence the immediate return.
            if (!keep_name(event.name, event.name_start, t.name_at, t.flags)) return;
            for (const LexAttribute& a : event.attributes) {
                fits = narrow_fits(a.name_start, a.name_end, a.value_start, a.value_end);
                // Leaves only the loop; the `break` after it leads on to `give_up`.
                if (!fits) break;
                Attribute& kept = attributes_.emplace_back();
                kept.name_start = static_cast<std::uint32_t>(a.name_start);
                kept.name_end = static_cast<std::uint32_t>(a.name_end);
                kept.value_start = static_cast<std::uint32_t>(a.value_start);
                kept.value_end = static_cast<std::uint32_t>(a.value_end);
                kept.name_size = static_cast<std::uint8_t>(a.name.size());
                kept.code = a.code;
                kept.quote = a.quote;
                kept.closed = a.closed;
                if (!keep_name(a.name, a.name_start, kept.name_at, kept.flags)) return;
            }
            break;
        }
        case LexKind::Declaration:
            // The casts below may cut a value that does not fit, which does no harm: the tape is
            // then dropped. A `closed` of 256 would otherwise come back as 0.
            fits = narrow_fits(event.start, event.end, event.closed, 0) && event.closed <= 0xFF;
            t.at[0] = static_cast<std::uint32_t>(event.start);
            t.at[1] = static_cast<std::uint32_t>(event.end);
            t.closed = static_cast<std::uint8_t>(event.closed);
            break;
        case LexKind::Reference:
            fits = narrow_fits(event.start, event.end, 0, 0);
            t.at[0] = static_cast<std::uint32_t>(event.start);
            t.at[1] = static_cast<std::uint32_t>(event.end);
            t.code = event.value;
            // These flags share their bits with UNTERMINATED and SLASH, so they can be read only
            // together with `kind`.
            t.flags = static_cast<std::uint8_t>((event.decoded ? DECODED : 0) | (event.semicolon ? SEMICOLON : 0));
            break;
        case LexKind::Comment:
            fits = narrow_fits(event.start, event.end, event.body_start, event.body_end) && event.closed <= 0xFF;
            t.at[0] = static_cast<std::uint32_t>(event.start);
            t.at[1] = static_cast<std::uint32_t>(event.end);
            t.at[2] = static_cast<std::uint32_t>(event.body_start);
            t.at[3] = static_cast<std::uint32_t>(event.body_end);
            t.closed = static_cast<std::uint8_t>(event.closed);
            break;
        case LexKind::RawTextEnd:
            fits = narrow_fits(event.text_start, event.text_end, event.end_tag_start, event.end_tag_end) &&
                   event.closed <= 0xFF;
            t.at[0] = static_cast<std::uint32_t>(event.text_start);
            t.at[1] = static_cast<std::uint32_t>(event.text_end);
            t.at[2] = static_cast<std::uint32_t>(event.end_tag_start);
            t.at[3] = static_cast<std::uint32_t>(event.end_tag_end);
            t.closed = static_cast<std::uint8_t>(event.closed);
            t.code = event.tag_code;
            break;
    }
    if (!fits) give_up();
}

void TokenTape::end(const qf::ConvResult<void>& read, const Builder& tree) {
    if (ended_) return;
    // The first call settles the answer; later calls and passes change nothing. The answer is kept
    // even for a tape that gave up.
    ended_ = true;
    recording_ = false;
    // The page may be gone from here on: `replay` reads the bytes its caller passes.
    page_data_ = nullptr;
    text_ = nullptr;
    read_ = read;
    page_charset_ = tree.page_charset;
    utf8_found_ = tree.utf8_found;
}

bool TokenTape::replays(qf::ByteView page) const {
    if (!ended_ || given_up_) return false;
    // Only lengths are compared, so the caller vouches for the content. A tape without passes over
    // the page's bytes fits a page of any length.
    return std::all_of(passes_.begin(), passes_.end(),
                       [&](const Pass& pass) { return !pass.page_text || pass.length == page.size(); });
}

void TokenTape::replay(qf::ByteView page, PageObserver& observer, const Builder& tree) const {
    if (!replays(page)) return;
    // Resolves a name against the same base `keep_name` chose: `names_` with NAME_KEPT, else the
    // text of the pass being shown.
    const auto name_of = [this](const std::uint8_t* text, std::uint32_t at, std::uint8_t size, std::uint8_t flags) {
        if ((flags & NAME_KEPT) != 0) return std::string_view(names_).substr(at, size);
        return std::string_view(reinterpret_cast<const char*>(text) + at, size);
    };
    // One list serves all tags, which is why a token's attributes last only for its call.
    std::vector<LexAttribute> attributes;
    for (std::size_t p = 0; p < passes_.size(); ++p) {
        const Pass& pass = passes_[p];
        const std::uint8_t* text = pass.page_text ? page.data()
                                                  : reinterpret_cast<const std::uint8_t*>(copies_.data() + pass.copy_at);
        observer.begin_page(text, pass.length, pass.wide, tree);
        // With passes starting at tokens 0 and 5 and 9 tokens in all, the first shows 0 to 4 and
        // the second 5 to 8.
        const std::size_t end = p + 1 < passes_.size() ? passes_[p + 1].first_token : tokens_.size();
        for (std::size_t at = pass.first_token; at < end; ++at) {
            const Token& t = tokens_[at];
            // Only the fields of the token's kind are set, as the reader sets them.
            LexEvent e;
            e.kind = t.kind;
            switch (t.kind) {
                case LexKind::StartTag:
                case LexKind::EndTag: {
                    attributes.clear();
                    for (std::uint32_t i = 0; i < t.attribute_count; ++i) {
                        // Widened before the addition, so the sum is not cut to 32 bits.
                        const Attribute& kept = attributes_[std::size_t{t.first_attribute} + i];
                        LexAttribute& a = attributes.emplace_back();
                        a.name = name_of(text, kept.name_at, kept.name_size, kept.flags);
                        a.value_start = kept.value_start;
                        a.value_end = kept.value_end;
                        a.quote = kept.quote;
                        a.closed = kept.closed;
                        a.name_start = kept.name_start;
                        a.name_end = kept.name_end;
                        a.code = kept.code;
                    }
                    e.unterminated = (t.flags & UNTERMINATED) != 0;
                    e.tag_start = t.at[0];
                    e.tag_end = t.at[1];
                    e.name_start = t.at[2];
                    e.name_end = t.at[3];
                    e.name = name_of(text, t.name_at, t.name_size, t.flags);
                    // Set after the list is filled, because growing it may move its storage.
                    e.attributes = attributes;
                    e.tag_code = t.code;
                    e.slash = (t.flags & SLASH) != 0;
                    break;
                }
                case LexKind::Declaration:
                    e.closed = t.closed;
                    e.start = t.at[0];
                    e.end = t.at[1];
                    break;
                case LexKind::Reference:
                    e.decoded = (t.flags & DECODED) != 0;
                    e.semicolon = (t.flags & SEMICOLON) != 0;
                    e.value = t.code;
                    e.start = t.at[0];
                    e.end = t.at[1];
                    break;
                case LexKind::Comment:
                    e.closed = t.closed;
                    e.start = t.at[0];
                    e.end = t.at[1];
                    e.body_start = t.at[2];
                    e.body_end = t.at[3];
                    break;
                case LexKind::RawTextEnd:
                    e.tag_code = t.code;
                    e.text_start = t.at[0];
                    e.text_end = t.at[1];
                    e.closed = t.closed;
                    e.end_tag_start = t.at[2];
                    e.end_tag_end = t.at[3];
                    break;
            }
            observer.token(e);
        }
    }
}

}  // namespace quorbel::dom
