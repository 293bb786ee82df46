/*
 * Works out where the .pdb of a list document goes and refuses a document whose file name is
 * unusable or whose place is already taken in the run. output_path and destination_is_folder
 * follow the same folder rules, so the path from one and the answer from the other describe the
 * same output when they reach check_title. check_title fixes the position its messages show, tests
 * the name, then compares places, and records the output only after both tests pass.
 * WrittenOutputs carries the state from one document to the next, including the title search that
 * title_position resumes; documents checked out of list order get the same answers at the cost of
 * rereading text.
 */
#include "ixl/output.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include "diag.hpp"
#include "diag/paths.hpp"
#include "files/place.hpp"
#include "files/write.hpp"
#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::ixl {

namespace {

bool is_folder(const std::filesystem::path& path) { return diag::standing_at(path) == diag::Standing::Folder; }

bool ends_with_separator(std::string_view path) { return path.ends_with('/') || path.ends_with('\\'); }

// "books//\" becomes "books", while "/" becomes empty, a case output_path has to handle by itself.
std::string_view without_final_separators(std::string_view path) {
    while (ends_with_separator(path)) path.remove_suffix(1);
    return path;
}

// Why the name cannot be a file name, or none.
std::optional<std::string> name_refusal(std::string_view name) {
    // The later tests would let these through: the stem before the first dot is empty for both,
    // which counts as no device.
    if (name == "." || name == "..") return "'" + std::string(name) + "' names a folder";
    for (std::size_t at = 0; at < name.size();) {
        const auto c = quorbel_format::utf8::decode_one(name, at);
        // The test needs decoded characters. U+0085 is the two bytes C2 85, and a byte-wise test
        // for 80 to 9F would also hit the continuation bytes of ordinary letters.
        if (c.value <= 0x1F || (c.value >= 0x7F && c.value <= 0x9F)) {
            std::array<char, 5> hex{};
            constexpr std::string_view DIGITS = "0123456789ABCDEF";
            // Fills the digits from the right: for U+0085 the 5 goes to hex[3], the 8 to hex[2],
            // then two zeros. Four digits are enough because the values caught here end at 9F.
            for (std::size_t i = 0; i < 4; ++i) hex[3 - i] = DIGITS[(c.value >> (4 * i)) & 0xF];
            return "it contains the control character U+" + std::string(hex.data(), 4);
        }
        // The bound must come before the cast to char, which would otherwise cut U+012A down to 2A
        // and report a '*' that is not in the title.
        if (c.value < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(c.value)) != std::string_view::npos)
            return "it contains '" + std::string(1, static_cast<char>(c.value)) + "'";
        at += c.length;
    }
    // Windows reserves a device name whatever extension follows, so only the part before the first
    // dot counts: "con .notes" is cut to "con " and then to "con". A name without a dot is taken
    // whole.
    std::string_view stem = name.substr(0, name.find('.'));
    while (stem.ends_with(' ')) stem.remove_suffix(1);
    if (stem.empty()) return std::nullopt;
    std::string upper(stem);
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    // The length test guards upper[3] and also lets "COM10" pass; "COM0" passes because the digit
    // must be 1 to 9.
    const bool device = upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" ||
                        (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
                         upper[3] >= '1' && upper[3] <= '9');
    if (device) return "'" + upper + "' is a reserved device name on Windows";
    return std::nullopt;
}

}  // namespace

// The pointer goes into list_, so it is valid only until the next add, which may move the
// elements. The index holds positions for the same reason.
const WrittenOutput* WrittenOutputs::find(const std::string& key) const {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : &list_[at->second];
}

void WrittenOutputs::add(WrittenOutput output) {
    // The key is copied and the size read before the move: the size is the position the output is
    // about to take. A key already present would keep its first position, so check_title calls
    // find first.
    index_.emplace(output.key, list_.size());
    list_.push_back(std::move(output));
}

std::string title_file_name(std::string_view title) {
    return (title.empty() ? std::string("Untitled") : std::string(title)) + ".pdb";
}

std::filesystem::path output_path(const ListDocument& document, const std::filesystem::path& list) {
    const std::filesystem::path folder = list_folder(list);
    const std::filesystem::path name = title_file_name(document.title);
    if (!document.destination) return folder / name;
    const std::string_view destination = *document.destination;
    if (ends_with_separator(destination)) {
        const std::string_view rest = without_final_separators(destination);
        // A destination of separators alone leaves nothing to look up and falls through to the
        // list folder.
        if (!rest.empty()) {
            const std::filesystem::path local = list_path(rest, folder);
            if (is_folder(local)) return local / name;
        }
        return folder / name;
    }
    // Without a final separator a path that does not exist is taken as the file itself: "out"
    // writes a file named "out", with no extension added.
    const std::filesystem::path local = list_path(destination, folder);
    if (is_folder(local)) return local / name;
    return local;
}

// A final separator settles the answer without a look at the disk, since output_path uses the
// title's name there even when the folder is missing. To agree with output_path, `folder` must be
// the list folder.
bool destination_is_folder(const ListDocument& document, const std::filesystem::path& folder) {
    if (!document.destination || ends_with_separator(*document.destination)) return true;
    return is_folder(list_path(*document.destination, folder));
}

std::string title_position(const ListDocument& document, const std::filesystem::path& list, std::string_view text) {
    TitleSearch search;
    return title_position(document, list, text, search);
}

std::string title_position(const ListDocument& document, const std::filesystem::path& list, std::string_view text,
                           TitleSearch& search) {
    std::string position = diag::absolute_path_text(list);
    const std::size_t start = document.sources_span ? document.sources_span->begin : 0;
    if (start > text.size()) return position;
    if (start < text.size() && quorbel_format::utf8::is_continuation(text[start])) return position;

    // The text is recognised by address and size, not by content, so it must stay in place and
    // unchanged while the search is shared.
    if (search.list != position || search.text != text.data() || search.size != text.size()) {
        search = TitleSearch{position, text.data(), text.size()};
    }
    // The first "<Title>" from an earlier start is also the first from this one when it lies at
    // or after this start (or when there was none).
    const bool known = search.searched && search.from <= start &&
                       (search.found == std::string_view::npos || search.found >= start);
    // After a search from 100 that found 250, a start at 180 reuses 250. A start at 300 lies past
    // it and a start at 50 might have an earlier tag before 100, so both search again.
    if (!known) {
        search.searched = true;
        search.from = start;
        search.found = text.find("<Title>", start);
    }
    const std::size_t found = search.found;
    if (found == std::string_view::npos) return position;
    // Counting only runs forward, so a tag before the counted part starts it again from the top.
    if (found < search.counted) {
        search.counted = 0;
        search.lines = 0;
    }
    search.lines += static_cast<std::size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(search.counted),
                                                        text.begin() + static_cast<std::ptrdiff_t>(found), '\n'));
    search.counted = found;
    position.append(":").append(std::to_string(1 + search.lines));
    return position;
}

tl::expected<void, std::string> check_title(const ListDocument& document, const std::filesystem::path& list,
                                            std::string_view text, bool is_folder_output,
                                            const std::filesystem::path& output, WrittenOutputs& written) {
    const std::string position = title_position(document, list, text, written.title_search());
    if (is_folder_output) {
        const std::string_view name = document.title.empty() ? std::string_view("Untitled") : document.title;
        if (const auto reason = name_refusal(name)) {
            const std::string message =
                "the title of document '" + document.title + "' cannot be its file name: " + *reason;
            return tl::unexpected(diag::render_message("error", message, {{"file", position}, {"fix", TITLE_FIX}}));
        }
    }
    // Two outputs are one file when they land in the same place, whatever links lead there (a
    // folder reached through a symbolic link, ".." after one).
    const std::optional<std::filesystem::path> place = files::written_place(output);
    // Lower case makes "Guide.pdb" and "guide.pdb" one key, even on a file system that could hold
    // both.
    std::string key = text::to_lower(diag::absolute_path_text(place ? *place : output));
    if (const WrittenOutput* earlier = written.find(key)) {
        const std::string message = "document '" + document.title + "' would replace the file of document '" +
                                    earlier->title + "' written in this run";
        return tl::unexpected(diag::file_error(message, output, position,
                                               "give the documents titles that differ by more than letter case, or "
                                               "different destinations"));
    }
    // Reached only when nothing was refused, so a refused document does not block its place for a
    // later one.
    written.add({std::move(key), document.title});
    return {};
}

}  // namespace quorbel::ixl
