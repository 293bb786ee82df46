/*
 * Turns the events of a run into output lines and totals. An event passes through the diagnostics
 * sink, which counts it and may answer lines; these go to the output stream in JSON mode and to
 * the progress line otherwise. A feed shared by several closures adds a guard against being
 * entered again while it is still handling an event.
 */
#include "cli/events.hpp"

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "diag.hpp"
#include "quorbel_format/internal_error.hpp"

namespace quorbel::cli {

using lint::RunEvent;

void event(progress::ProgressLine& line, lint::emit::DiagnosticSink& sink, std::ostream& out, const RunEvent& e) {
    const bool json = sink.flags().json;
    // A warning shown once per run whatever page it is met on.
    if (const auto* message = std::get_if<RunEvent::Message>(&e.value)) {
        // A repeated warning returns before it is counted or shown. first_in_run is asked only
        // when the message has such a key, so other messages are not affected.
        if (const auto key = diag::unreadable_charset_key(message->text); key && !sink.first_in_run(*key)) return;
    }
    std::vector<std::string> lines;
    auto take = [&lines](std::optional<std::string> emitted) {
        if (emitted) lines.push_back(std::move(*emitted));
    };
    // An event of a kind not named here yields no lines, but in text mode it still reaches the
    // progress line below.
    std::visit(
        [&](const auto& v) {
            using E = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<E, RunEvent::DocumentStart>) {
                lines = sink.next_document(v.title);
            } else if constexpr (std::is_same_v<E, RunEvent::ExternalsStep>) {
                lines = sink.next_document(v.title);
                sink.set_part("externals");
            } else if constexpr (std::is_same_v<E, RunEvent::Message>) {
                // In text mode nothing is taken here, since the message itself is shown at the
                // end; taking it too would show it twice.
                if (json) take(sink.emit(diag::from_message(v.text)));
            } else if constexpr (std::is_same_v<E, RunEvent::Diagnostic>) {
                take(sink.emit(v.diagnostic));
            } else if constexpr (std::is_same_v<E, RunEvent::LinkFinding>) {
                take(sink.emit(v.finding));
            } else if constexpr (std::is_same_v<E, RunEvent::CodeCount>) {
                sink.count_hidden(v.code, v.count);
            }
        },
        e.value);

    if (json) {
        for (const std::string& l : lines) out << l << '\n';
        if (!lines.empty()) out.flush();  // a script reads each line as it comes
        return;
    }
    for (const std::string& l : lines) line.show(RunEvent::Message{l});
    if (!std::holds_alternative<RunEvent::Diagnostic>(e.value) && !std::holds_alternative<RunEvent::LinkFinding>(e.value))
        line.show(e);
}

void forward_event(RunSink& run, const RunEvent& e) { event(run.line, run.sink, run.out, e); }

void shared_feed(SharedFeed& feed, const RunEvent& e) {
    if (feed.busy_) quorbel_format::internal_error("an event was sent to a shared feed from inside the feed");
    // The destructor clears the flag even when the target throws, so a failed event does not leave
    // the feed blocked.
    struct Taken {
        bool& busy;
        explicit Taken(bool& b) : busy(b) { busy = true; }
        ~Taken() { busy = false; }
        Taken(const Taken&) = delete;
        Taken& operator=(const Taken&) = delete;
    } taken(feed.busy_);
    feed.target_(e);
}

void session_code_filter(SharedFeed& feed, const lint::Diagnostic& d) {
    // front() may not be called on an empty view, so emptiness is tested first; a diagnostic
    // without a code is dropped.
    const std::string_view code = d.code;
    if ((!code.empty() && (code.front() == 'C' || code.front() == 'H')) || code == "P0008")
        shared_feed(feed, RunEvent::Diagnostic{d});
}

}  // namespace quorbel::cli
