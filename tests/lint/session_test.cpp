/*
 * Drives a session directly on the test's thread, without channels, and compares the diagnostics
 * and results it gives back with ones built by hand. Unloaded images go in one by one and come out
 * together through take_ready, while external links gather against the current specifications
 * until end hands over the result. Two free functions are checked beside it: one turns a caught
 * fault into a diagnostic, the other ties a diagnostic to a page. Whole objects are compared in
 * most places, so a changed message, field or severity shows up as a failure.
 */
#include "lint/session.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorbel_format/internal_error.hpp"
#include "support/bytes.hpp"

namespace lint = quorbel::lint;
namespace session = quorbel::lint::session;
using lint::Diagnostic;
using lint::Severity;
using quorbel::test::bytes_of;

namespace {

Diagnostic unloaded_image(std::string file, std::string url, std::string code) {
    Diagnostic d;
    d.code = "L0103";
    d.severity = Severity::Warning;
    d.message = "the image '" + url + "' could not be loaded (" + code +
                "): vErazO writes the document without it (FUN_00425120 'Unable to open')";
    d.fields = {{"url", url}, {"code", code}};
    d.file = std::move(file);
    d.fix = "convert the image to a form the DLL loads: PNG, GIF, JPEG, or a BMP of 1, 4, 8 or 24 bits";
    return d;
}

}  // namespace

TEST(Session, ImageUnloaded) {
    struct Case {
        std::string url;
        // Signed, yet expected as the same 32 bits in lower-case hex padded to eight digits: 0x2A
        // gives 0x0000002a and -1 gives 0xffffffff.
        std::int32_t code;
        Diagnostic expected;
    };
    const std::vector<Case> cases = {
        {"img/a.bmp", static_cast<std::int32_t>(0x84020004u), unloaded_image("img/a.bmp", "img/a.bmp", "0x84020004")},
        {"file:///site/img/b.bmp", static_cast<std::int32_t>(0x800C0006u),
         unloaded_image("site/img/b.bmp", "file:///site/img/b.bmp", "0x800c0006")},
        {"c.bmp", 0x2A, unloaded_image("c.bmp", "c.bmp", "0x0000002a")},
        // An image past what the document's decoders may write, as one whose planes cannot be had.
        {"big.png", static_cast<std::int32_t>(0x8007000Eu), unloaded_image("big.png", "big.png", "0x8007000e")},
        // Not UTF-8: U+FFFD in the message, the field and the file.
        {"img/\xFF.bmp", -1, unloaded_image("img/\uFFFD.bmp", "img/\uFFFD.bmp", "0xffffffff")},
    };
    session::Session s;
    // All images are noted before the first take_ready, so the list must hold them in the order
    // they came. The second take_ready further down finds nothing, because the first emptied the
    // session.
    for (const Case& c : cases) s.image_unloaded(bytes_of(c.url), c.code);
    const std::vector<Diagnostic> ready = s.take_ready();
    ASSERT_EQ(ready.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url);
        EXPECT_EQ(ready[i], cases[i].expected);
    }
    EXPECT_TRUE(s.take_ready().empty());
}

TEST(Session, InternalErrorTakesTheFaultsText) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*raise)();
        std::string cause;
    };
    const Case cases[] = {
        {"runtime_error", [] { throw std::runtime_error("boom"); }, "boom"},
        {"InternalError", [] { throw quorbel_format::InternalError("a bad state"); }, "a bad state"},
        {"const char*", [] { throw "static text"; }, "static text"},
        {"std::string", [] { throw std::string("owned text"); }, "owned text"},
        {"int", [] { throw 42; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Diagnostic d;
        try {
            c.raise();
        } catch (...) {
            // No exception is passed, so the function looks at the one being handled; the call has
            // to stay inside the catch block. An int carries no text, which gives an empty cause.
            d = session::internal_error("site/page.htm");
        }
        Diagnostic expected;
        expected.code = "P0008";
        expected.severity = Severity::Note;
        expected.message = "the diagnostics of the page stopped on an internal error";
        expected.file = "site/page.htm";
        expected.cause = c.cause;  // present even when empty
        EXPECT_EQ(d, expected);
    }
    // A fault carried out of its handler, and none at all.
    std::exception_ptr carried;
    try {
        throw std::logic_error("carried");
    } catch (...) {
        // The exception_ptr keeps the exception alive after the handler ends, so its text can
        // still be read further down. A null pointer is accepted too and gives an empty cause.
        carried = std::current_exception();
    }
    EXPECT_EQ(session::internal_error("", carried).cause, "carried");
    EXPECT_EQ(session::internal_error("", nullptr).cause, "");
}

TEST(Session, ExternalsAndResult) {
    // No specification: an empty result.
    EXPECT_EQ(session::Session().end(), session::SessionResult{});

    session::Session s;
    // Replaced below together with the link noted against it: the result at the end holds neither
    // these two specifications' counts nor that note.
    const std::vector<quorbel::ListSpecification> first = {{"a.pdb", "a/", "", 0, 0}, {"b.pdb", "b/", "", 0, 0}};
    s.set_externals(first);
    s.note_external_link({"site/p.htm", "", "b/x", "b/x", "", 1, 1, 1});
    const std::vector<quorbel::ListSpecification> second = {{"c.pdb", "http://c/", "c.map", 1, 1}};
    s.set_externals(second);
    ASSERT_EQ(s.external_specs().size(), 1u);
    const auto& spec = s.external_specs()[0];
    EXPECT_EQ(spec.path, bytes_of("c.pdb"));
    EXPECT_EQ(spec.prefix, bytes_of("http://c/"));
    EXPECT_EQ(spec.map_file, bytes_of("c.map"));
    EXPECT_EQ(spec.flags, 1u | 0x10000u);  // ByID, keeping the prefix
    EXPECT_EQ(spec.use_flags, 0u);

    const session::ExternalLinkNote note{"site/p.htm", "<a href=\"http://c/x#y\">", "http://c/x#y", "http://c/x",
                                         "y", 3, 9, 0};
    s.note_external_link(note);
    s.note_external_link(note);
    // The same note given twice is kept twice, and the count {2} has one entry for the one
    // specification left. end is called on an rvalue, so the session is used up by it.
    EXPECT_EQ(std::move(s).end(), (session::SessionResult{{note, note}, {2}, {}}));
}

TEST(Session, SinglePageDiagnostic) {
    Diagnostic d = Diagnostic::make("elsewhere", "P0007", "the page cannot be opened: it is not in the document", 4, 2,
                                    "excerpt");
    const std::vector<Diagnostic> list = session::single_page_diagnostic("site/a.htm", d);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].file, "site/a.htm");
    EXPECT_FALSE(list[0].position.has_value());
    EXPECT_EQ(list[0].message, d.message);
}
