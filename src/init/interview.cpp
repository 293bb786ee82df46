#include "init/interview.hpp"

#include <istream>
#include <ostream>

#include "quorbel_format/utf8.hpp"
#include "text.hpp"

namespace quorbel::init {

std::optional<std::string> TerminalPrompter::ask(std::string_view question) {
    err_ << question;
    err_.flush();
    std::string line;
    bool any = false;
    for (;;) {
        // Held as int so that end of input stays distinct from every byte value, 0xFF included.
        const int c = in_.get();
        if (c == std::char_traits<char>::eof()) break;
        any = true;
        if (c == '\n') break;
        // Bytes past the cap are still consumed; otherwise the rest of a long line would answer
        // the next question.
        if (line.size() < MAX_ANSWER_BYTES) line.push_back(static_cast<char>(c));
    }
    // Input "abc" that ends without a line feed still counts as the answer "abc".
    if (!any) return std::nullopt;
    return line;
}

std::string prompt(Prompter& prompter, std::string_view label, std::string_view fallback) {
    std::string question(label);
    question.append(" [").append(fallback).append("]: ");
    const std::optional<std::string> answer = prompter.ask(question);
    if (!answer || !quorbel_format::utf8::is_valid(*answer)) return std::string(fallback);
    const std::string_view trimmed = text::trim(*answer);
    if (trimmed.empty()) return std::string(fallback);
    return std::string(trimmed);
}

std::string ask_value(Prompter* prompter, const std::optional<std::string>& option, std::string_view key,
                      std::string_view label, std::string_view fallback, std::vector<std::string>& notes) {
    // Even an empty option wins here, untrimmed and unchecked.
    if (option) return *option;
    if (prompter != nullptr) return prompt(*prompter, label, fallback);
    std::string note = "note: --";
    note.append(key).append(" not given, using \"").append(fallback).append("\"");
    notes.push_back(std::move(note));
    return std::string(fallback);
}

bool is_year(std::string_view value) {
    const std::string_view trimmed = text::trim(value);
    // The length is taken after trimming: " 2024 " passes, "02024" does not.
    if (trimmed.empty() || trimmed.size() > 4) return false;
    for (const char c : trimmed)
        if (c < '0' || c > '9') return false;
    return true;
}

Interview interview(const InitOptions& options, Prompter* prompter, std::string_view default_name,
                    const std::optional<std::string>& start_title, std::uint32_t current_year) {
    Interview result;
    DocumentTexts& texts = result.texts;
    std::vector<std::string>& notes = result.notes;
    const std::string this_year = std::to_string(current_year);

    texts.name = ask_value(prompter, options.name, "name", "Document name (the name of the .pdb)", default_name, notes);
    // Must come before the title's default is chosen, which may copy the name.
    if (text::trim(texts.name).empty()) texts.name = std::string(default_name);
    const std::string title_default = start_title && !start_title->empty() ? *start_title : texts.name;
    texts.title = ask_value(prompter, options.title, "title", "Title", title_default, notes);
    texts.author = ask_value(prompter, options.author, "author", "Author", "", notes);
    texts.version = ask_value(prompter, options.version, "version", "Version", "1.0", notes);
    texts.year = ask_value(prompter, options.year, "year", "Year", this_year, notes);
    if (is_year(texts.year)) {
        texts.year = std::string(text::trim(texts.year));
    } else {
        // Quotes the rejected text, so it is built before the year is overwritten.
        notes.push_back("note: '" + texts.year + "' is not a year, using " + this_year + " instead");
        texts.year = this_year;
    }
    if (options.copyright) {
        texts.copyright = *options.copyright;
    } else {
        // With year 2024 and no author this gives "(c) 2024 ", 9 bytes, cut to 8 below.
        texts.copyright = "(c) " + texts.year + " " + texts.author;
        // Only the end can carry white space: the text starts with "(c)".
        texts.copyright.resize(text::trim(texts.copyright).size());
    }
    return result;
}

}  // namespace quorbel::init
