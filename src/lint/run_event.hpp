#pragma once
// The run's event stream: what the drivers of a conversion report while it runs (documents,
// steps, pages, message texts, diagnostics), consumed by the diagnostics sink and the progress
// line. Every text is borrowed from the sender for the time of the call.

#include <cstdint>
#include <string_view>
#include <type_traits>
#include <variant>

#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"

namespace quorbel::lint {

struct RunEvent {
    // A document of the run starts.
    struct DocumentStart {
        std::uint64_t index;  // from 1
        std::uint64_t count;
        std::string_view title;
    };
    // The checks of a list document's links into other documents start.
    struct ExternalsStep {
        std::uint64_t index;
        std::uint64_t count;
        std::string_view title;
    };
    // The link walk is under way.
    struct LinksRead {
        std::uint64_t read;
        std::uint64_t waiting;
    };
    // The link walk has ended.
    struct LinksFound {
        std::uint64_t found;
    };
    // A page of the conversion is being converted.
    struct PageProgress {
        std::uint64_t page;  // from 1
        std::uint64_t count;
        std::string_view name;
    };
    // A step of the document starts ("converting", "writing {path}").
    struct Step {
        std::string_view label;
    };
    // The document is written.
    struct Done {
        std::uint64_t bytes;
        std::string_view path;
    };
    // A message text in its historic form ("error: …" and its field lines).
    struct Message {
        std::string_view text;
    };
    // A coded diagnostic.
    struct Diagnostic {
        const lint::Diagnostic& diagnostic;
    };
    // A link finding, to be counted, grouped and capped as its whole diagnostic would be, and
    // made whole only when it is shown.
    struct LinkFinding {
        const lint::LinkFinding& finding;
    };
    // So many diagnostics of this code were counted but not shown.
    struct CodeCount {
        std::uint64_t count;
        std::string_view code;
    };

    using Variant = std::variant<DocumentStart, ExternalsStep, LinksRead, LinksFound, PageProgress,
                                 Step, Done, Message, Diagnostic, LinkFinding, CodeCount>;

    template <class Event>
        requires std::is_constructible_v<Variant, Event>
    RunEvent(Event event) : value(event) {}  // NOLINT(google-explicit-constructor)

    Variant value;
};

}  // namespace quorbel::lint
