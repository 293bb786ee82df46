/*
 * Keeps link findings in a compact form and expands them into full diagnostics only when asked. A
 * LinkFinding stores its kind and short texts, from which whole builds the complete Diagnostic and
 * write_signature the line that identifies it. Finding wraps either such a link finding, a
 * Diagnostic of its own, or a place in lists shared with other findings. Reading goes through link
 * or place, and a finding that has been moved from may hold nothing, which held treats as an
 * internal error.
 */
#include "lint/finding.hpp"

#include "lint/codes.hpp"
#include "quorbel_format/bytes.hpp"
#include "quorbel_format/internal_error.hpp"
#include "text.hpp"

namespace quorbel::lint {

namespace qf = quorbel_format;

namespace {

// Used by both whole and write_signature, so the message in a signature cannot drift from the one
// in the diagnostic.
void append_message(std::string& out, const LinkFinding& f) {
    switch (f.kind) {
        case LinkFinding::Kind::BrokenLink:
            out.append("broken link: '").append(f.link_text()).append("' leads to no file");
            return;
        case LinkFinding::Kind::FolderLink:
            out.append("the link '").append(f.link_text()).append("' leads to a folder, not a page");
            return;
        case LinkFinding::Kind::MissingAnchor:
            out.append("the anchor '#").append(f.anchor_text()).append("' is not in the page ").append(f.target_page_name());
            return;
    }
}

}  // namespace

// Numbers follow the order of first appearance: the first name gets 0, the next new one 1, and a
// repeated name gets its earlier number back.
std::uint32_t LinkNames::id(std::string_view name) {
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    // The size is read before the name is added, so the number is also the name's index in names_.
    // narrow guards the conversion to 32 bits.
    const std::uint32_t number = qf::narrow<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    // The key is made from the stored copy, not from the argument, whose text may not last beyond
    // the call.
    ids_.emplace(names_.back(), number);
    return number;
}

std::optional<std::uint32_t> LinkNames::find(std::string_view name) const {
    if (const auto found = ids_.find(name); found != ids_.end()) return found->second;
    return std::nullopt;
}

// Puts three texts into one allocation and remembers where the second and third begin. An excerpt
// of 3 bytes, a link of 7 and an anchor of 1 give link_at 3, anchor_at 10 and a block of 11 bytes.
void LinkFinding::set_texts(std::string_view excerpt_text, std::string_view link, std::string_view anchor) {
    std::string block;
    block.reserve(excerpt_text.size() + link.size() + anchor.size());
    block.append(excerpt_text).append(link).append(anchor);
    link_at = qf::narrow<std::uint32_t>(excerpt_text.size());
    anchor_at = qf::narrow<std::uint32_t>(excerpt_text.size() + link.size());
    text_block = std::make_shared<const std::string>(std::move(block));
    // Set last, and from the string that text_block owns, because the local block has been moved
    // from.
    texts = *text_block;
}

// Compares the texts themselves, not the offsets or the shared block, so findings built separately
// are equal when they say the same.
bool operator==(const LinkFinding& a, const LinkFinding& b) {
    return a.kind == b.kind && a.position == b.position && a.excerpt() == b.excerpt() && a.element == b.element &&
           a.attribute == b.attribute && a.file_name() == b.file_name() && a.link_text() == b.link_text() &&
           a.target_name() == b.target_name() && a.anchor_text() == b.anchor_text() &&
           a.target_page_name() == b.target_page_name();
}

std::string_view code_of(const LinkFinding& finding) {
    switch (finding.kind) {
        case LinkFinding::Kind::BrokenLink:
            return "L0001";
        case LinkFinding::Kind::FolderLink:
            return "L0002";
        case LinkFinding::Kind::MissingAnchor:
            // The last kind leaves the switch for the final return, so that every path returns a
            // value while the switch still names each kind. severity_of does the same.
            break;
    }
    return "L0003";
}

Severity severity_of(const LinkFinding& finding) {
    // The three severities are worked out at compile time, so no code is looked up for each
    // finding.
    static constexpr Severity BROKEN = codes::severity_of("L0001");
    static constexpr Severity FOLDER = codes::severity_of("L0002");
    static constexpr Severity ANCHOR = codes::severity_of("L0003");
    switch (finding.kind) {
        case LinkFinding::Kind::BrokenLink:
            return BROKEN;
        case LinkFinding::Kind::FolderLink:
            return FOLDER;
        case LinkFinding::Kind::MissingAnchor:
            break;
    }
    return ANCHOR;
}

Diagnostic whole(const LinkFinding& f) {
    const std::string_view target = f.target_name();
    const std::string_view anchor = f.anchor_text();
    Diagnostic d;
    d.code = code_of(f);
    d.severity = severity_of(f);
    append_message(d.message, f);
    // Four fields are common to all kinds, and a missing anchor adds a fifth in the switch below.
    d.fields.reserve(f.kind == LinkFinding::Kind::MissingAnchor ? 5 : 4);
    d.fields.emplace_back("element", std::string(f.element));
    d.fields.emplace_back("attribute", std::string(f.attribute));
    d.fields.emplace_back("link", std::string(f.link_text()));
    // The field keeps the target as it is, while the causes below show it with control characters
    // escaped.
    d.fields.emplace_back("target", std::string(target));
    std::string cause;
    std::string fix;
    switch (f.kind) {
        case LinkFinding::Kind::BrokenLink:
            cause.append("the link, resolved against the page as vErazO resolves it, names ")
                .append(text::controls_escaped(target))
                .append(", which is not there; vErazO keeps the link without a target (\"Unresolved Links\")");
            fix = "create the file, or correct the link (a relative link starts from the folder of the page)";
            break;
        case LinkFinding::Kind::FolderLink:
            cause.append(text::controls_escaped(target)).append(" is a folder: vErazO does not open a folder as a page, nor an index page in it");
            fix = "link to the page itself, for example its index.htm";
            break;
        case LinkFinding::Kind::MissingAnchor:
            d.fields.emplace_back("anchor", std::string(anchor));
            cause.append("the page has no <a name=\"")
                .append(anchor)
                .append("\"> and no element with id=\"")
                .append(anchor)
                .append("\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it");
            fix.append("add id=\"")
                .append(anchor)
                .append("\" to the element the link must reach, or correct the fragment of the link");
            break;
    }
    d.cause = std::move(cause);
    d.fix = std::move(fix);
    d.file = std::string(f.file_name());
    d.position = f.position;
    d.excerpt = std::string(f.excerpt());
    return d;
}

// Builds the text without making a Diagnostic, and assign replaces what out held, so one string
// can serve for many findings. Fields come in the order whole adds them, as in "[element=a;
// attribute=href; link=p.htm#t; anchor=t]".
void write_signature(std::string& out, const LinkFinding& f) {
    // As the sink writes the signature of a whole diagnostic: "{code}: {message} [{key}={value};
    // …]", every field but `target`.
    out.assign(code_of(f));
    out.append(": ");
    append_message(out, f);
    out.append(" [element=").append(f.element);
    out.append("; attribute=").append(f.attribute);
    out.append("; link=").append(f.link_text());
    if (f.kind == LinkFinding::Kind::MissingAnchor) out.append("; anchor=").append(f.anchor_text());
    out.push_back(']');
}

// Null for a link finding and also after a move, when the unique_ptr or the shared lists are
// empty. The pointer is not const although the method is, because the diagnostic lies outside the
// object.
Diagnostic* Finding::place() const {
    if (const auto* own = std::get_if<std::unique_ptr<Diagnostic>>(&value_)) return own->get();
    if (const auto* in_list = std::get_if<InList>(&value_); in_list != nullptr && in_list->lists) {
        return &(*in_list->lists)[in_list->list][in_list->at];
    }
    return nullptr;
}

Diagnostic& Finding::held() const {
    // A moved-from finding holds none: a fault of the program.
    Diagnostic* d = place();
    if (d == nullptr) qf::internal_error("a finding that holds nothing");
    return *d;
}

// Lists of sizes 2, 0 and 1 without an order give the places (0,0), (0,1) and (2,0).
void Finding::append_lists(Lists lists, std::vector<Finding>& out) {
    std::size_t count = 0;
    for (const std::vector<Diagnostic>& list : lists.lists) count += list.size();
    if (count == 0) return;
    // A place is two 32-bit numbers: a page's lists hold far fewer diagnostics than that.
    (void)qf::narrow<std::uint32_t>(count);
    // An empty order means list after list. Any other must have as many entries as there are
    // diagnostics, and each place should appear once, since two findings on one place would share
    // a single diagnostic.
    if (!lists.order.empty() && lists.order.size() != count) qf::internal_error("an order that misses diagnostics");
    const auto order = std::move(lists.order);
    // All the findings share this one block, which lives until the last of them is gone. No
    // diagnostic is copied.
    const auto shared = std::make_shared<std::vector<std::vector<Diagnostic>>>(std::move(lists.lists));
    out.reserve(out.size() + count);
    if (order.empty()) {
        for (std::size_t l = 0; l < shared->size(); ++l) {
            const auto size = static_cast<std::uint32_t>((*shared)[l].size());
            for (std::uint32_t at = 0; at < size; ++at)
                out.push_back(Finding(InList{shared, static_cast<std::uint32_t>(l), at}));
        }
        return;
    }
    for (const auto& [list, at] : order) {
        if (list >= shared->size() || at >= (*shared)[list].size()) qf::internal_error("an order outside its lists");
        out.push_back(Finding(InList{shared, list, at}));
    }
}

// A copy gets a Diagnostic of its own even when the source points into shared lists, so changing
// or moving out of one does not affect the other.
Finding::Finding(const Finding& other) {
    if (const LinkFinding* l = other.link()) {
        value_ = *l;
    } else {
        value_ = std::make_unique<Diagnostic>(other.held());
    }
}

Finding& Finding::operator=(const Finding& other) {
    // The copy is complete before anything is replaced, so a failure while copying leaves this
    // finding as it was. The temporary has to select the move assignment; otherwise this line
    // would call itself without end.
    if (this != &other) *this = Finding(other);
    return *this;
}

const Diagnostic* Finding::diagnostic() const { return place(); }

Finding::operator Diagnostic() const& {
    if (const LinkFinding* l = link()) return whole(*l);
    return held();
}

// Moves the diagnostic out of its place, also when that is in a shared list, so the finding should
// not be read afterwards.
Finding::operator Diagnostic() && {
    if (const LinkFinding* l = link()) return whole(*l);
    return std::move(held());
}

// A link finding takes its code from its kind, without building a Diagnostic.
std::string_view Finding::code() const {
    if (const LinkFinding* l = link()) return code_of(*l);
    return held().code;
}

bool operator==(const Finding& a, const Finding& b) {
    const LinkFinding* la = a.link();
    const LinkFinding* lb = b.link();
    // A link finding never equals one that holds a Diagnostic, even if whole would produce the
    // same content.
    if (la != nullptr || lb != nullptr) return la != nullptr && lb != nullptr && *la == *lb;
    const Diagnostic* da = a.diagnostic();
    const Diagnostic* db = b.diagnostic();
    // Two findings that hold nothing are equal, and one that holds nothing differs from one that
    // holds a diagnostic.
    if (da == nullptr || db == nullptr) return da == db;
    return *da == *db;
}

}  // namespace quorbel::lint
