#include "lint/session.hpp"

#include "conv/link/files.hpp"
#include "lint/codes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/utf8.hpp"

namespace quorbel::lint::session {

namespace qf = quorbel_format;

void Session::push(Diagnostic diagnostic) { ready_.push_back(std::move(diagnostic)); }

std::vector<Diagnostic> Session::take_ready() { return std::exchange(ready_, {}); }

void Session::image_unloaded(qf::ByteView url, std::int32_t code) {
    const std::string_view bytes = qf::as_chars(url);
    const std::string text = qf::utf8::lossy(bytes);
    const std::string code_text = qf::code_text(static_cast<std::uint32_t>(code));  // "0x" and 8 digits
    Diagnostic d;
    d.code = "L0103";
    d.severity = codes::severity_of(d.code);
    d.message = "the image '" + text + "' could not be loaded (" + code_text +
                "): vErazO writes the document without it (FUN_00425120 'Unable to open')";
    d.fields.emplace_back("url", text);
    d.fields.emplace_back("code", code_text);
    d.file = conv::link::file_path_or_link(bytes);
    d.fix = "convert the image to a form the DLL loads: PNG, GIF, JPEG, or a BMP of 1, 4, 8 or 24 bits";
    push(std::move(d));
}

void Session::set_externals(std::span<const ListSpecification> specifications) {
    externals_ = {};
    for (const ListSpecification& spec : specifications) {
        const std::uint32_t flags =
            std::uint32_t{spec.lookup} | (spec.keep_prefix == 1 ? css::externals::KEEP_PREFIX : 0);
        css::externals::push_spec(externals_, qf::as_bytes(spec.path), qf::as_bytes(spec.prefix),
                                  qf::as_bytes(spec.map_file), flags);
    }
    spec_uses_.assign(specifications.size(), 0);
    external_links_.clear();
}

void Session::note_external_link(ExternalLinkNote note) {
    if (note.spec >= spec_uses_.size()) qf::internal_error("an external link of no specification");
    ++spec_uses_[note.spec];
    external_links_.push_back(std::move(note));
}

SessionResult Session::end() && {
    if (!book_.noted.empty()) links::Book::judge(*this);
    return SessionResult{std::move(external_links_), std::move(spec_uses_), {}};
}

std::vector<Diagnostic> single_page_diagnostic(std::string page_path, Diagnostic diagnostic) {
    diagnostic.file = std::move(page_path);
    diagnostic.position.reset();
    std::vector<Diagnostic> list;
    list.push_back(std::move(diagnostic));
    return list;
}

std::string fault_text(const std::exception_ptr& fault) {
    if (!fault) return {};
    try {
        std::rethrow_exception(fault);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const char* text) {
        return text == nullptr ? std::string() : std::string(text);
    } catch (const std::string& text) {
        return text;
    } catch (...) {
        return {};
    }
}

Diagnostic internal_error(std::string file, const std::exception_ptr& fault) {
    Diagnostic d;
    d.code = "P0008";
    d.severity = codes::severity_of(d.code);
    d.message = "the diagnostics of the page stopped on an internal error";
    d.file = std::move(file);
    d.cause = fault_text(fault);
    return d;
}

}  // namespace quorbel::lint::session
