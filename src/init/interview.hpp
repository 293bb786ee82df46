#pragma once
// init's options and the interview that settles the texts of the document: its name, title,
// author, version and year (each from its option, else asked on the terminal, else its default
// with a note), and the copyright made from them.
//
// Questions are asked through a `Prompter`, which the command line gives only when standard
// input is a terminal; without one no question is asked and nothing is read, so a run without
// a terminal (a script, a closed standard input) never waits. Everything runs on the calling
// thread; a prompter blocks until its line is read.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbel::init {

// The split threshold in records when --max-records is not given.
inline constexpr std::uint64_t DEFAULT_MAX_RECORDS = 60000;

// The command line of init, as the entry hands it over. A text option is absent until given.
struct InitOptions {
    std::optional<std::string> start_page;  // the one operand
    std::optional<std::string> output;      // -o, --output
    std::optional<std::string> name;        // --name
    std::optional<std::string> title;       // -t, --title
    std::optional<std::string> author;      // --author
    std::optional<std::string> version;     // --version
    std::optional<std::string> year;        // --year (the entry has checked it is a year)
    std::optional<std::string> copyright;   // --copyright
    std::optional<std::string> toc;         // --toc (a page)
    bool no_toc = false;                    // --no-toc
    std::optional<std::uint64_t> max_records;  // --max-records, above 0
    bool force = false;                     // --force
    friend bool operator==(const InitOptions&, const InitOptions&) = default;
};

// The texts of the document, in this order.
struct DocumentTexts {
    std::string name;  // the name of the .pdb
    std::string title;
    std::string author;
    std::string version;
    std::string year;
    std::string copyright;
    friend bool operator==(const DocumentTexts&, const DocumentTexts&) = default;
};

// Asks the user one question.
class Prompter {
public:
    Prompter() = default;
    Prompter(const Prompter&) = delete;
    Prompter& operator=(const Prompter&) = delete;
    virtual ~Prompter() = default;
    // Shows the question and reads one line: the line without its line end (its bytes as they
    // came), or none when nothing can be read (end of input, a read error).
    [[nodiscard]] virtual std::optional<std::string> ask(std::string_view question) = 0;
};

// The most bytes of an answer kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t MAX_ANSWER_BYTES = 4096;

// The prompter of a terminal: the question on `err` (flushed), the answer read from `in` up to
// its line feed. A line of only a line feed is an empty answer; end of input before any byte
// is no answer.
class TerminalPrompter final : public Prompter {
public:
    TerminalPrompter(std::istream& in, std::ostream& err) : in_(in), err_(err) {}
    [[nodiscard]] std::optional<std::string> ask(std::string_view question) override;

private:
    std::istream& in_;
    std::ostream& err_;
};

// One question: "{label} [{fallback}]: " through the prompter; the answer trimmed of white
// space, or `fallback` when it is empty, is not UTF-8 or could not be read.
[[nodiscard]] std::string prompt(Prompter& prompter, std::string_view label, std::string_view fallback);

// One value of the interview: the option as it is when given; else the prompter's answer
// (`prompt`); else, without a prompter, `fallback` and the note
// "note: --{key} not given, using \"{fallback}\"" appended to `notes`.
[[nodiscard]] std::string ask_value(Prompter* prompter, const std::optional<std::string>& option,
                                    std::string_view key, std::string_view label, std::string_view fallback,
                                    std::vector<std::string>& notes);

// Whether the text, trimmed of white space, is one to four ASCII digits.
[[nodiscard]] bool is_year(std::string_view text);

// The settled texts and the notes made on the way, in the order they were made.
struct Interview {
    DocumentTexts texts;
    std::vector<std::string> notes;
};

// The interview, in the order name, title, author, version, year:
// - name: default `default_name`; a value blank after trimming becomes `default_name`;
// - title: default the start page's title, else the name when it has none or it is empty (a
//   blank --title is kept as given);
// - author: default empty; version: default "1.0"; year: default `current_year` in decimal;
// - then a year that is not `is_year` gives the note "note: '{year}' is not a year, using
//   {current_year} instead" and the current year (a year kept is trimmed);
// - copyright: --copyright as given, else "(c) {year} {author}" without trailing white space.
[[nodiscard]] Interview interview(const InitOptions& options, Prompter* prompter, std::string_view default_name,
                                  const std::optional<std::string>& start_title, std::uint32_t current_year);

}  // namespace quorbel::init
