/*
 * Turns findings into message texts, and such texts back into diagnostics. Whole messages are laid
 * out by render_message; from_message takes one apart again, has code_of recognise the wording,
 * then spreads the field lines over the diagnostic. What ties the two directions together is the
 * wording itself: codes are found by comparing a message with fixed phrases, so rewording a
 * message here can change the code it is read back as. Broken links and pages outside the site
 * need no reading back, since they are filled in as diagnostics directly. No state is kept between
 * calls.
 */
#include "diag.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "diag/paths.hpp"
#include "lint/codes.hpp"
#include "lint/output.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"
#include "text/search.hpp"

namespace quorbel::diag {

namespace {

// The keys that become named fields when a message is read back.
constexpr std::array<std::string_view, 13> NAMED_KEYS = {
    "url",    "link",   "page",   "error",    "target",       "reason", "option",
    "output", "folder", "argument", "record count", "image", "sheet",
};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> beginnings) {
    for (std::string_view b : beginnings) {
        if (text.starts_with(b)) return true;
    }
    return false;
}

// "--depth needs a whole number", "-o needs a value": the first word is an option name (a
// dash and at least one more character, no colon) and the rest says what it needs. The word
// info of the command line takes a value like an option ("info needs the .pdb file …").
bool is_option_needs(std::string_view message) {
    if (message.starts_with("info needs ")) return true;
    const std::size_t blank = message.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view word = message.substr(0, blank);
    // A lone "-" fails the size test, and a word such as "--engine:" fails the colon test. For
    // "--depth needs a whole number" the blank is at 7, the word is "--depth" and the rest starts
    // with "needs ".
    return word.starts_with("-") && word.size() >= 2 && !contains(word, ":") &&
           message.substr(blank + 1).starts_with("needs ");
}

// A line up to its line feed (or the end), without a carriage return right before the feed.
struct Line {
    std::string_view text;
    std::size_t next;  // where the following line starts; npos when this was the last
};

// `at` may equal the text's size, which gives an empty last line; a larger value makes substr
// throw. "a\r\nb" read from 0 gives "a" with next 3, then "b" with npos. A last line without a
// feed keeps its carriage return.
Line line_at(std::string_view text, std::size_t at) {
    const std::size_t feed = text.find('\n', at);
    if (feed == std::string_view::npos) return {text.substr(at), std::string_view::npos};
    std::string_view line = text.substr(at, feed - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return {line, feed + 1};
}

// The key is a view into the text being read, so that text must outlive the field. The value is
// owned because continuation lines are appended to it.
struct ReadField {
    std::string_view key;
    std::string value;
};

}  // namespace

std::string render_message(std::string_view severity, std::string_view message,
                           std::span<const MessageField> fields) {
    // The 2 is the ": " after the severity; the 5 for each field is "\n  " plus ": ". A field file
    // with value /a takes 5 + 4 + 2 = 11 bytes. Escapes can make the result longer, in which case
    // the string just grows.
    std::size_t size = severity.size() + 2 + message.size();
    for (const auto& [key, value] : fields) size += 5 + key.size() + value.size();
    std::string out;
    out.reserve(size);
    out.append(severity).append(": ");
    text::append_controls_escaped(out, message);
    for (const auto& [key, value] : fields) lint::append_field_line(out, key, value);
    return out;
}

std::string render_message(std::string_view severity, std::string_view message,
                           std::initializer_list<MessageField> fields) {
    // The span only borrows the list's array, which lives until the caller's full expression ends,
    // so the text must be finished within this call.
    return render_message(severity, message, std::span<const MessageField>(fields.begin(), fields.size()));
}

std::string file_error(std::string_view message, const std::filesystem::path& path,
                       std::optional<std::string_view> referenced_by, std::string_view fix) {
    // Kept in a local because the fields hold views: it has to live until render_message has
    // copied it.
    const std::string file = absolute_path_text(path);
    if (referenced_by) {
        return render_message("error", message, {{"file", file}, {"referenced by", *referenced_by}, {"fix", fix}});
    }
    return render_message("error", message, {{"file", file}, {"fix", fix}});
}

std::string cannot_read_page(const std::filesystem::path& path, std::string_view description) {
    std::string message = "cannot read page (";
    message.append(description).append(")");
    return file_error(message, path, std::nullopt,
                      "check that the file exists and is readable, or remove it from the pages to convert");
}

std::string not_text_page(const std::filesystem::path& path, std::string_view what, std::string_view fix,
                          std::optional<std::string_view> referenced_by) {
    std::string message = "the page is not text but ";
    message.append(what);
    std::string full_fix(fix);
    if (referenced_by) full_fix.append(" (--exclude leaves out a linked page)");
    return file_error(message, path, referenced_by, full_fix);
}

namespace {
// The head includes the severity, since it is compared with a rendered text, while
// unreadable_charset writes the same words without it. The two wordings must change together, or
// the key is no longer found.
constexpr std::string_view UNREADABLE_HEAD = "warning: the page declares the charset \"";
constexpr std::string_view UNREADABLE_TAIL = "\", which this program cannot read: ";
}  // namespace

std::string unreadable_charset(std::string_view page, std::string_view charset, bool read_as_utf8) {
    std::string message = "the page declares the charset \"";
    message.append(charset).append(UNREADABLE_TAIL);
    message.append(read_as_utf8 ? "it is read as UTF-8, which its bytes are"
                                : "it is read as 8-bit text (windows-1252), and its letters beyond ASCII may be "
                                  "wrong");
    return render_message(
        "warning", message,
        {{"file", page},
         {"cause", "other pages that declare this charset are read the same way, without this warning"},
         {"fix", "save the page in UTF-8 and declare that with <meta http-equiv=\"Content-Type\" "
                 "content=\"text/html; charset=utf-8\">"}});
}

// Works on the whole rendered text, not on the message alone. A charset written KOI8-R gives the
// key "koi8-r", so pages that differ only in letter case share one warning. Control characters in
// the name are already in their escaped form here.
std::optional<std::string> unreadable_charset_key(std::string_view message) {
    if (!message.starts_with(UNREADABLE_HEAD)) return std::nullopt;
    message.remove_prefix(UNREADABLE_HEAD.size());
    const std::size_t end = message.find(UNREADABLE_TAIL);
    if (end == std::string_view::npos) return std::nullopt;
    return text::to_lower(message.substr(0, end));
}

std::string question_marks_message(std::uint64_t lacking, std::uint64_t undefined, std::string_view charset) {
    const auto characters = [](std::uint64_t n) {
        return std::to_string(n) + (n == 1 ? " character" : " characters");
    };
    const auto lack = [&](std::uint64_t n) {
        return std::string(n == 1 ? " is" : " are") + " not in " + std::string(charset) + ", the document's charset";
    };
    const auto stand = [](std::uint64_t n) {
        return std::string(n == 1 ? " stands for a byte" : " stand for bytes") +
               " that windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90 or 0x9D)";
    };
    // Also taken when both counts are 0, which gives "0 characters of the text are not in …".
    if (undefined == 0) {
        return characters(lacking) + " of the text" + lack(lacking) + ": " + (lacking == 1 ? "it is" : "they are") +
               " written \"?\"";
    }
    if (lacking == 0) {
        return characters(undefined) + " of the text" + stand(undefined) + ": " +
               (undefined == 1 ? "it is" : "they are") + " written \"?\"";
    }
    // Both counts are at least 1 here, so the total is plural and "are" fits. With 2 lacking and 1
    // undefined it reads "3 characters of the text are written "?": 2 are not in …, and 1 stands
    // for a byte …".
    return characters(lacking + undefined) + " of the text are written \"?\": " + std::to_string(lacking) +
           lack(lacking) + ", and " + std::to_string(undefined) + stand(undefined);
}

std::string counted_pages(std::span<const PageCount> pages, std::size_t most) {
    std::string named;
    const std::size_t shown = std::min(pages.size(), most);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) named += ", ";
        named += pages[i].page + " (" + std::to_string(pages[i].count) + ")";
    }
    // Seven pages with `most` 5 give five names and " and 2 more pages". With `most` 0 nothing is
    // named and the result begins with the blank of " and ". No pages give an empty text.
    if (pages.size() > shown) {
        const std::size_t more = pages.size() - shown;
        named += " and " + std::to_string(more) + (more == 1 ? " more page" : " more pages");
    }
    return named;
}

lint::Diagnostic broken_link(const BrokenLink& entry) {
    std::string page = entry.page;
    // The line number goes into the message only, as in "broken link in a.html:12"; the file of
    // the diagnostic stays the bare page.
    if (entry.line) page.append(":").append(std::to_string(*entry.line));
    std::string message = "broken link in " + page;

    lint::Diagnostic d;
    d.code = "L0001";
    d.severity = lint::codes::severity_of(d.code);
    // Has to come before the message is moved into the diagnostic below, which leaves the local
    // string unspecified.
    d.historic_text = render_message("warning", message,
                                     {{"link", entry.link}, {"target", entry.target}, {"reason", entry.reason}});
    d.message = std::move(message);
    d.file = entry.page;
    // These values are stored as they are; only the historic text above holds them with control
    // characters escaped.
    d.fields = {{"link", entry.link}, {"target", entry.target}, {"reason", entry.reason}};
    return d;
}

lint::Diagnostic outside_site(const OutsidePage& page) {
    lint::Diagnostic d;
    d.code = "P0007";
    d.severity = lint::codes::severity_of(d.code);
    d.message = std::string(PAGE_NOT_OPENED);
    // A path is raw bytes that need not be UTF-8, so it is converted before it enters the
    // diagnostic.
    const std::string path = quorbel_format::utf8::lossy(page.path);
    d.file = path;
    d.fields = {{"link", text::controls_escaped(path)}, {"target", quorbel_format::utf8::lossy(page.real_path)}};
    d.cause = "a symbolic link leads it out of the folder of the start page: a walk follows no link out of the site";
    d.fix = "copy the file into the site's folder, or name it as a page to convert";
    return d;
}

std::string list_name(const std::filesystem::path& path) {
    // The last component, when it is a plain name ("a/b/" names b; "a/.." and "/" name nothing).
    std::string_view native = path.native();
    std::string_view name;
    // Takes components off the end until one decides. "a/b/" gives an empty piece first, then "b";
    // "a/./" passes over the empty piece and "." and gives "a". A ".." stops the search with no
    // name, because the component before it is not what the path names. `name` is a view into
    // `path` until it is converted at the end.
    while (!native.empty()) {
        const std::size_t slash = native.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? native : native.substr(slash + 1);
        native = slash == std::string_view::npos ? std::string_view() : native.substr(0, slash);
        if (last.empty() || last == ".") continue;
        if (last != "..") name = last;
        break;
    }
    return quorbel_format::utf8::lossy(name);
}

std::vector<std::optional<std::uint64_t>> lines_in_list(std::string_view list, std::size_t offset,
                                                        std::span<const std::filesystem::path> paths) {
    std::vector<std::optional<std::uint64_t>> lines(paths.size());
    if (offset > list.size()) return lines;
    // An offset equal to the size is allowed and holds no byte to test, hence the size check
    // before list[offset] is read.
    if (offset < list.size() && quorbel_format::utf8::is_continuation(list[offset])) return lines;

    std::vector<std::string> names;
    names.reserve(paths.size());
    // One name for each path, even an empty one, so that index i means the same path in names,
    // found and lines.
    for (const std::filesystem::path& path : paths) names.push_back(list_name(path));
    const std::vector<std::size_t> found = text::first_occurrences(list, offset, names);

    // One sweep over the text counts the line feeds before each place found, in the order of
    // the places.
    std::vector<std::size_t> order;
    // Names that were not found must stay out: their place is npos, and the sweep below would run
    // past the end of the list trying to reach it.
    for (std::size_t i = 0; i < found.size(); ++i)
        if (found[i] != std::string_view::npos) order.push_back(i);
    // Ascending places let the sweep move forward only; an earlier place after a later one would
    // get the later line number.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return found[a] < found[b]; });
    std::uint64_t line = 1;
    std::size_t at = 0;
    for (const std::size_t i : order) {
        for (; at < found[i]; ++at) line += list[at] == '\n' ? 1 : 0;
        lines[i] = line;
    }
    return lines;
}

std::optional<std::uint64_t> line_in_list(std::string_view list, std::size_t offset,
                                          const std::filesystem::path& path) {
    // front() is valid even on the early returns, since the result has one entry for each path.
    return lines_in_list(list, offset, std::span<const std::filesystem::path>(&path, 1)).front();
}

lint::Diagnostic from_message(std::string_view text) {
    lint::Diagnostic d;
    d.historic_text = std::string(text);

    const Line first = line_at(text, 0);
    const std::size_t colon = first.text.find(": ");
    // The first line must start with a single word and ": ". Anything else, such as "cannot open:
    // denied", whose part before the colon holds a blank, is kept whole as the message, with its
    // later lines unread.
    if (colon == std::string_view::npos || colon == 0 || contains(first.text.substr(0, colon), " ")) {
        d.code = "E0000";
        d.severity = lint::codes::severity_of(d.code);
        d.message = std::string(text);
        return d;
    }
    const std::string_view word = first.text.substr(0, colon);
    d.message = std::string(first.text.substr(colon + 2));

    std::vector<ReadField> read;
    // Collects the field lines first and hands them out later, because a value can go on over
    // several lines and is complete only when the next key or the end is reached.
    for (std::size_t at = first.next; at != std::string_view::npos;) {
        const Line line = line_at(text, at);
        at = line.next;
        // An empty line ends the fields. What follows it is kept in the historic text only. A
        // final line feed also ends up here, as an empty last line.
        if (line.text.empty()) break;
        const std::string_view rest = line.text.size() >= 3 ? line.text.substr(2) : std::string_view();
        const std::size_t key_end = rest.find(": ");
        // A field line has exactly two blanks, then a key that is not empty, then ": ". "  fix:
        // check the path" gives the key "fix"; a line with three blanks or without ": " continues
        // what came before.
        if (line.text.starts_with("  ") && line.text.size() >= 3 && line.text[2] != ' ' &&
            key_end != std::string_view::npos && key_end > 0) {
            read.push_back({rest.substr(0, key_end), std::string(rest.substr(key_end + 2))});
        } else {
            // Before the first field a continuation belongs to the message, afterwards to the
            // latest value. The line is added whole, with its leading blanks.
            std::string& target = read.empty() ? d.message : read.back().value;
            target.push_back('\n');
            target.append(line.text);
        }
    }

    // The place of this call matters: the message already has its continuation lines, but not yet
    // the unknown fields appended below. Some codes depend on how the message ends, and an
    // appended field would hide that ending.
    d.code = code_of(d.message);
    // Without a known code the leading word is all there is to go by, and a word other than note
    // or warning counts as an error. With a known code the word is ignored and the code decides.
    if (d.code == "E0000") {
        d.severity = word == "note"      ? lint::Severity::Note
                     : word == "warning" ? lint::Severity::Warning
                                         : lint::Severity::Error;
    } else {
        d.severity = lint::codes::severity_of(d.code);
    }

    auto taken = [&d](std::string_view key) {
        for (const auto& field : d.fields) {
            if (field.first == key) return true;
        }
        return false;
    };
    // The first field with a given key takes its place in the diagnostic. A second "file", for
    // instance, finds the place filled, matches none of the later cases and ends up as a line of
    // the message, so its value is not lost.
    for (ReadField& field : read) {
        std::optional<std::string>* part = nullptr;
        if (field.key == "file") part = &d.file;
        if (field.key == "excerpt") part = &d.excerpt;
        if (part != nullptr && !part->has_value()) {
            *part = std::move(field.value);
            continue;
        }
        lint::NoteText* note = nullptr;
        if (field.key == "cause") note = &d.cause;
        if (field.key == "fix") note = &d.fix;
        if (note != nullptr && !note->has_value()) {
            *note = std::move(field.value);
            continue;
        }
        if (field.key == "referenced by" && !d.referenced_by) {
            d.referenced_by = lint::ReferencedBy{std::move(field.value), std::nullopt};
            continue;
        }
        const auto named = std::find(NAMED_KEYS.begin(), NAMED_KEYS.end(), field.key);
        if (named != NAMED_KEYS.end() && !taken(*named)) {
            // Stores the key from the table, which lives as long as the program, rather than the
            // view into the text.
            d.fields.emplace_back(*named, std::move(field.value));
            continue;
        }
        // Unknown keys, and keys already taken, stay in the message in their line form.
        d.message.append("\n  ").append(field.key).append(": ").append(field.value);
    }
    return d;
}

// The tests run from top to bottom and the first match wins, so a narrower phrase must stand
// before a broader one that also covers it. The message is expected without its severity word. A
// message that matches nothing, such as that of unreadable_charset, gets E0000, and from_message
// then takes the severity from the leading word.
std::string_view code_of(std::string_view m) {
    if (m.starts_with("input file not found")) return "E0001";
    if (m.starts_with("no input file given")) return "E0002";
    if (starts_with_any(m, {"unknown option '", "unknown topic '", "capabilities takes one topic (",
                            "unknown format '", "unknown charset '", "unknown engine '",
                            "unknown diagnostics format '", "unknown report format '", "bad pattern '"})) {
        return "E0003";
    }
    if (is_option_needs(m)) return "E0003";
    if (m.starts_with("command-line argument is not valid UTF-8")) return "E0004";
    if (m.starts_with("output file already exists")) return "E0005";
    if (starts_with_any(m, {"cannot write ", "cannot create "})) return "E0006";
    if (starts_with_any(m, {"cannot read page (", "the page is not text but "})) return "E0007";
    if (m.starts_with("no page to convert")) return "E0008";
    if (m.starts_with("cannot read the list (")) return "E0009";
    if (m.starts_with("the list cannot be read as an vErazO list")) return "E0010";
    if (m.starts_with("no output folder given")) return "E0011";
    // The document's name stands between the two phrases, so the beginning alone does not settle
    // the code.
    if (m.starts_with("document '") && contains(m, " would replace the file of document '")) return "E0012";
    if (m.starts_with("the title of document '")) return "E0013";
    if (m.starts_with("source file of document '")) return "E0014";
    if (m.starts_with("source file of the list not found")) return "E0015";
    if (starts_with_any(m, {"the document needs ", "the document is too large"})) return "E0016";
    if (m.starts_with("the document's data ends past")) return "E0017";
    if (starts_with_any(m, {"--engine css writes dErev documents only", "--engine css: --"})) return "E0018";
    if (m.starts_with("the document has ") && contains(m, " table instances, more than the ")) return "E0019";
    // Must come before the general "--engine css: " test below, which would turn these into P0001.
    // The same holds for "--engine css: --" of E0018 above.
    if (starts_with_any(m, {"--engine css: the DLL code ", "the css engine stopped with the DLL code "}) ||
        (m.starts_with("the conversion of the ") && contains(m, " stopped with the DLL code "))) {
        return "P0002";
    }
    if (m.starts_with("the css engine does not port this document, which holds a text page")) return "P0006";
    if (m.starts_with("--engine css: ") || (m.starts_with("the ") && m.ends_with(" cannot be converted"))) {
        return "P0001";
    }
    // Stands before the P0004 test, which shares the beginning "legacy engine chosen: " and looks
    // at the ending as well.
    if (m.starts_with("legacy engine chosen: the css engine does not port")) return "P0003";
    if (m.starts_with("legacy engine chosen: ") && m.ends_with(" is not ported to the css engine")) return "P0004";
    if (m.starts_with("Unsupported content type")) return "P0005";
    if (m.starts_with("broken link in ")) return "L0001";
    return "E0000";
}

}  // namespace quorbel::diag
