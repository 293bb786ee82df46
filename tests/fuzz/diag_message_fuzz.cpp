// Message texts read back into diagnostics: never a fault, a code of the catalogue, the whole
// text kept, and text that was UTF-8 stays UTF-8.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "diag.hpp"
#include "fuzz/fuzz.hpp"
#include "fuzz/targets.hpp"
#include "lint/codes.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::fuzz {

namespace {

// An exact comparison against each row, so a prefix or another letter case does not count.
bool in_catalogue(std::string_view code) {
    return std::any_of(lint::codes::CATALOGUE.begin(), lint::codes::CATALOGUE.end(),
                       [code](const lint::codes::CodeRow& row) { return row.code == code; });
}

}  // namespace

void diag_message(quorbel_format::ByteView data) {
    namespace qf = quorbel_format;
    const std::string_view text = as_text(data);

    const std::string_view code = diag::code_of(text);
    // E0000 is accepted by itself, so the test holds whether or not the catalogue has a row for
    // it.
    require(code == "E0000" || in_catalogue(code), "code_of answers a catalogue code");

    const lint::Diagnostic d = diag::from_message(text);
    require(d.code == "E0000" || in_catalogue(d.code), "a catalogue code");
    // Compared byte for byte, and for input that is not UTF-8 as well.
    require(d.historic_text && *d.historic_text == text, "the whole text kept");
    require(!d.position, "no position");
    // Starting j after i compares each pair of keys once and never a key with itself. With no
    // fields or one, nothing is compared.
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
        for (std::size_t j = i + 1; j < d.fields.size(); ++j) {
            require(d.fields[i].first != d.fields[j].first, "no field key twice");
        }
    }
    // Only valid input puts a demand on the parts: cutting the text inside a multi-byte character
    // would make a part invalid and fail here. For other input the parts' encoding is left open.
    if (qf::utf8::is_valid(text)) {
        // An absent part passes.
        auto valid = [](const std::optional<std::string>& s) { return !s || qf::utf8::is_valid(*s); };
        require(qf::utf8::is_valid(d.message), "the message is UTF-8");
        for (const auto& field : d.fields) require(qf::utf8::is_valid(field.second), "fields are UTF-8");
        auto valid_note = [](const lint::NoteText& s) { return !s || qf::utf8::is_valid(*s); };
        require(valid(d.file) && valid(d.excerpt) && valid_note(d.cause) && valid_note(d.fix), "parts are UTF-8");
        require(!d.referenced_by || qf::utf8::is_valid(d.referenced_by->file), "referenced-by is UTF-8");
    }
}

}  // namespace quorbel::fuzz

QUORBEL_FUZZ_ENTRY_POINT(diag_message)
