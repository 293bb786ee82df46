#pragma once
// Paths as the program shows them in its messages and on its command line.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorbel::diag {

// The path made absolute and turned into text: a path that begins with "/" is kept, any
// other is joined to the current folder (to nothing when that cannot be read); then each
// "." component is dropped and each ".." removes the component before it. Bytes that are
// not UTF-8 become U+FFFD. Never fails.
[[nodiscard]] std::string absolute_path_text(const std::filesystem::path& path);

// The same with the current folder given (empty: not readable).
[[nodiscard]] std::string absolute_path_text(const std::filesystem::path& path, const std::string& current_folder);

// The file stem of a path as text: its last component without its last dot and what follows
// (a name whose last dot is its first character stays whole, ".profile"); bytes that are not
// UTF-8 become U+FFFD. Empty when the path has no file name (empty, ending in "/", "." or
// "..").
[[nodiscard]] std::string file_stem_text(const std::filesystem::path& path);

// The error of an input that names no regular file ("input file not found", referenced by the
// command line), with the input as written; its fix names the current folder, or tells when
// the path names a folder by its form (a final /, . or ..). A name that no file has as written
// and several have in other letter cases is "input file not found as written: {them}" (as
// `crawl::ambiguity_text` names them), whose fix asks for the letter case of the file meant.
[[nodiscard]] std::string input_not_found(std::string_view input);

// A value of a command line shown to the user, quoted so that the shell reads it back
// unchanged: in double quotes, or in single quotes (each ' written '\'') when it holds a
// character that double quotes do not keep (", $, `, \, and the ! that an interactive shell
// expands in double quotes), a control character or bytes that are not UTF-8. A control
// character (C0, DEL, C1) and each byte of invalid UTF-8 are written outside the quotes as
// $'\ooo' (the octal escape of each of its bytes), so that the line shown holds neither and
// the command copied from a terminal still names the same bytes: 'a'$'\033''b'.
[[nodiscard]] std::string shell_value(std::string_view value);

}  // namespace quorbel::diag
