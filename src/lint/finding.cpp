#include "lint/finding.hpp"

#include "lint/codes.hpp"

namespace quorbel::lint {

namespace {

void append_message(std::string& out, const LinkFinding& f) {
    switch (f.kind) {
        case LinkFinding::Kind::BrokenLink:
            out.append("broken link: '").append(f.link).append("' leads to no file");
            return;
        case LinkFinding::Kind::FolderLink:
            out.append("the link '").append(f.link).append("' leads to a folder, not a page");
            return;
        case LinkFinding::Kind::MissingAnchor:
            out.append("the anchor '#").append(f.anchor).append("' is not in the page ").append(f.target_page);
            return;
    }
}

}  // namespace

std::string_view code_of(const LinkFinding& finding) {
    switch (finding.kind) {
        case LinkFinding::Kind::BrokenLink:
            return "L0001";
        case LinkFinding::Kind::FolderLink:
            return "L0002";
        case LinkFinding::Kind::MissingAnchor:
            break;
    }
    return "L0003";
}

Severity severity_of(const LinkFinding& finding) {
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
    Diagnostic d;
    d.code = code_of(f);
    d.severity = severity_of(f);
    append_message(d.message, f);
    d.fields.reserve(f.kind == LinkFinding::Kind::MissingAnchor ? 5 : 4);
    d.fields.emplace_back("element", std::string(f.element));
    d.fields.emplace_back("attribute", std::string(f.attribute));
    d.fields.emplace_back("link", f.link);
    d.fields.emplace_back("target", f.target);
    switch (f.kind) {
        case LinkFinding::Kind::BrokenLink:
            d.cause = "the link, resolved against the page as vErazO resolves it, names " + f.target +
                      ", which is not there; vErazO keeps the link without a target (\"Unresolved Links\")";
            d.fix = "create the file, or correct the link (a relative link starts from the folder of the page)";
            break;
        case LinkFinding::Kind::FolderLink:
            d.cause = f.target + " is a folder: vErazO does not open a folder as a page, nor an index page in it";
            d.fix = "link to the page itself, for example its index.htm";
            break;
        case LinkFinding::Kind::MissingAnchor:
            d.fields.emplace_back("anchor", f.anchor);
            d.cause = "the page has no <a name=\"" + f.anchor + "\"> and no element with id=\"" + f.anchor +
                      "\" (vErazO compares the names byte for byte, letter case included): the link cannot reach it";
            d.fix = "add id=\"" + f.anchor + "\" to the element the link must reach, or correct the fragment of the link";
            break;
    }
    d.file = f.file;
    d.position = f.position;
    d.excerpt = f.excerpt;
    return d;
}

void write_signature(std::string& out, const LinkFinding& f) {
    // As the sink writes the signature of a whole diagnostic: "{code}: {message} [{key}={value};
    // …]", every field but `target`.
    out.assign(code_of(f));
    out.append(": ");
    append_message(out, f);
    out.append(" [element=").append(f.element);
    out.append("; attribute=").append(f.attribute);
    out.append("; link=").append(f.link);
    if (f.kind == LinkFinding::Kind::MissingAnchor) out.append("; anchor=").append(f.anchor);
    out.push_back(']');
}

Finding::operator Diagnostic() const& {
    if (const LinkFinding* l = link()) return whole(*l);
    return std::get<Diagnostic>(value_);
}

Finding::operator Diagnostic() && {
    if (const LinkFinding* l = link()) return whole(*l);
    return std::get<Diagnostic>(std::move(value_));
}

std::string_view Finding::code() const {
    if (const LinkFinding* l = link()) return code_of(*l);
    return std::get<Diagnostic>(value_).code;
}

}  // namespace quorbel::lint
