#pragma once
// The arrangement that converts a document while a check session judges its pages on a thread
// of its own: the page channel towards the session thread (CHANNEL_CAPACITY messages), the
// unbounded channel of diagnostics back, the page sink that copies each page into the channel
// in batches and hands what the session has judged so far to a diagnostic handler, and
// `run_session`, the steps every runner shares. What the session thread does with its inputs is
// a parameter (`serve` of session.hpp for the program), so this header holds no checker.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "conv/sink.hpp"
#include "diag/timings.hpp"
#include "dom/tape.hpp"
#include "lint/channel.hpp"
#include "lint/diagnostic.hpp"
#include "lint/finding.hpp"
#include "lint/fault.hpp"
#include "quorbel_format/bytes.hpp"
#include "tl/expected.hpp"

namespace quorbel::lint::session {

// A page of the channel: a copy of what the page loop showed, the bytes for Html and Text only.
struct PageInput {
    conv::PageOutcome outcome = conv::PageOutcome::Skipped;
    std::optional<quorbel_format::Bytes> bytes;
    quorbel_format::Bytes address;
    std::optional<std::string> name;
    std::uint32_t page_number = 0;
    std::uint32_t depth = 0;
    std::uint32_t referrer = 0;
    std::uint32_t text_charset = 0;
    std::optional<quorbel_format::Bytes> same_as;
    std::optional<std::string> outside;
    // Html: the conversion's read of the page, when it recorded one.
    std::unique_ptr<dom::TokenTape> tape;

    // The page as the loop showed it, viewing this copy.
    [[nodiscard]] conv::ObservedPage view() const {
        conv::ObservedPage page;
        page.outcome = outcome;
        if (bytes) page.bytes = quorbel_format::ByteView(*bytes);
        page.address = address;
        if (name) page.name = std::string_view(*name);
        page.page_number = page_number;
        page.depth = depth;
        page.referrer = referrer;
        page.text_charset = text_charset;
        if (same_as) page.same_as = quorbel_format::ByteView(*same_as);
        if (outside) page.outside = std::string_view(*outside);
        page.tape = tape.get();
        return page;
    }
};

// An image its loader refused: a copy of its address and the loader's result code.
struct ImageInput {
    quorbel_format::Bytes address;
    std::int32_t code = 0;
};

// One message of the page channel. The closing of the channel ends the document.
using SessionInput = std::variant<PageInput, ImageInput>;

using PageChannel = BoundedChannel<SessionInput>;
using DiagnosticChannel = UnboundedChannel<Finding>;

// Takes each finding the session hands back, on the conversion's thread, in page order (a
// handler that takes a Diagnostic gets it made whole).
using DiagnosticHandler = std::function<void(Finding)>;

// The messages the page sink gathers before it hands them to the session thread at once, so
// that the thread is woken once for many small pages, not for each: it sends them once they are
// PAGE_BATCH, or once their page bytes reach PAGE_BATCH_BYTES (a large page goes on at once).
inline constexpr std::size_t PAGE_BATCH = 16;
inline constexpr std::size_t PAGE_BATCH_BYTES = std::size_t{256} << 10;

// The page sink of a conversion with a session: each call is copied into a batch that goes to
// the page channel as PAGE_BATCH says (waiting while the channel is full; dropped once the
// session thread is gone), then every diagnostic ready on the way back goes to the handler,
// without waiting. An Html page waits until its read is over (`page_read`, or the next call, or
// `flush`) before it joins the batch: until then its tape (`page_tape`) takes the conversion's
// read of it, which the session replays instead of reading the page again. `flush` sends what it has gathered; dropping the
// sink closes the page channel (what it gathered since its last flush dropped). Borrows the
// channels and the handler.
class SessionSink final : public conv::PageSink {
public:
    SessionSink(PageChannel& pages, DiagnosticChannel& diagnostics, const DiagnosticHandler& handler)
        : pages_(&pages), diagnostics_(&diagnostics), handler_(&handler) {}
    SessionSink(const SessionSink&) = delete;
    SessionSink& operator=(const SessionSink&) = delete;
    ~SessionSink() override { pages_->close(); }

    void page(const conv::ObservedPage& page) override {
        take_waiting();
        PageInput input;
        input.outcome = page.outcome;
        const bool copied = page.outcome == conv::PageOutcome::Html || page.outcome == conv::PageOutcome::Text;
        if (copied) {
            input.bytes.emplace(page.bytes ? quorbel_format::Bytes(page.bytes->begin(), page.bytes->end())
                                           : quorbel_format::Bytes{});
        }
        input.address.assign(page.address.begin(), page.address.end());
        if (page.name) input.name.emplace(*page.name);
        input.page_number = page.page_number;
        input.depth = page.depth;
        input.referrer = page.referrer;
        input.text_charset = page.text_charset;
        if (page.same_as) input.same_as.emplace(page.same_as->begin(), page.same_as->end());
        if (page.outside) input.outside.emplace(*page.outside);
        if (page.outcome == conv::PageOutcome::Html) {
            input.tape = std::make_unique<dom::TokenTape>(page.bytes.value_or(quorbel_format::ByteView{}));
            waiting_.emplace(std::move(input));
            return;
        }
        add(SessionInput(std::move(input)));
    }

    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override {
        take_waiting();
        add(SessionInput(ImageInput{quorbel_format::Bytes(address.begin(), address.end()), code}));
    }

    [[nodiscard]] dom::TokenTape* page_tape() override { return waiting_ ? waiting_->tape.get() : nullptr; }
    void page_read() override { take_waiting(); }

    void flush() {
        take_waiting();
        (void)pages_->send_all(batch_);
        batch_bytes_ = 0;
    }

private:
    // The Html page waiting for its read joins the batch, with its tape when the read ended and
    // kept it whole; an empty tape goes (the session then reads the page itself).
    void take_waiting() {
        if (!waiting_) return;
        PageInput input = std::move(*waiting_);
        waiting_.reset();
        if (input.bytes && !input.tape->replays(*input.bytes)) input.tape.reset();
        add(SessionInput(std::move(input)));
    }

    void add(SessionInput input) {
        if (const auto* page = std::get_if<PageInput>(&input); page != nullptr && page->bytes)
            batch_bytes_ += page->bytes->size();
        batch_.push_back(std::move(input));
        if (batch_.size() >= PAGE_BATCH || batch_bytes_ >= PAGE_BATCH_BYTES) flush();
        for (Finding& d : diagnostics_->take_all()) (*handler_)(std::move(d));
    }

    PageChannel* pages_;
    DiagnosticChannel* diagnostics_;
    const DiagnosticHandler* handler_;
    std::optional<PageInput> waiting_;  // the Html page shown last, its read not yet kept
    std::vector<SessionInput> batch_;   // gathered, not yet sent
    std::size_t batch_bytes_ = 0;       // the page bytes in it
};

// The body of the session thread: `serve` on the two channels, its answer or its fault kept for
// the runner. Whatever happens, the page channel's receiver is gone and the diagnostics channel
// closed when it returns, so that no sender waits for a thread that has ended.
template <class Serve, class Answer>
void thread_main(Serve& serve, PageChannel& pages, DiagnosticChannel& diagnostics, std::optional<Answer>& answer,
                 std::exception_ptr& fault) noexcept {
    try {
        answer.emplace(serve(pages, diagnostics));
    } catch (...) {
        fault = std::current_exception();
    }
    pages.leave();
    diagnostics.close();
}

// What `run_session` answers: the job's result and the session thread's.
template <class Result, class Answer>
struct CoreRun {
    Result result;
    Answer session;  // empty (value-initialised) when the thread ended by a fault
};

// The error of a run whose session thread could not be started.
inline constexpr std::string_view SPAWN_FAILED = "failed to spawn thread";

// The steps every runner shares, with a session: starts one thread on `serve(PageChannel&,
// DiagnosticChannel&)`, runs `job` with a SessionSink over the channels and `handler`, sends
// the sink's last batch when the job returns, closes the page channel (also when the job
// throws), hands the diagnostics to `handler` in order as they come until the thread closes
// their channel, waits for the thread (both timed as lint-wait), then, when the thread ended by
// a fault, one P0008 without a file. SPAWN_FAILED when the thread cannot be started.
template <class Serve, class Job>
[[nodiscard]] auto run_session(Serve serve, const DiagnosticHandler& handler, Job&& job)
    -> tl::expected<CoreRun<std::invoke_result_t<Job&, conv::PageSink&>, std::invoke_result_t<Serve&, PageChannel&, DiagnosticChannel&>>,
                    std::string> {
    using Answer = std::invoke_result_t<Serve&, PageChannel&, DiagnosticChannel&>;
    using Result = std::invoke_result_t<Job&, conv::PageSink&>;
    PageChannel pages;
    DiagnosticChannel diagnostics;
    std::optional<Answer> answer;
    std::exception_ptr fault;
    std::jthread thread;
    try {
        thread = std::jthread([&] { thread_main(serve, pages, diagnostics, answer, fault); });
    } catch (const std::system_error&) {
        return tl::unexpected(std::string(SPAWN_FAILED));
    }
    std::optional<Result> result;
    {
        // Declared after the thread: on every exit the sink closes the page channel before the
        // thread is joined.
        SessionSink sink(pages, diagnostics, handler);
        result.emplace(job(static_cast<conv::PageSink&>(sink)));
        sink.flush();
    }
    {
        // What the session judges from now on (its last page, the link book) goes to the handler
        // as it comes, so that the channel never holds it all.
        const diag::PhaseTimer wait(diag::Phase::LintWait);
        while (std::optional<Finding> d = diagnostics.receive()) handler(std::move(*d));
        thread.join();
    }
    Answer session{};
    if (fault) {
        handler(internal_error(std::string(), fault));
    } else if (answer) {
        session = std::move(*answer);
    }
    return CoreRun<Result, Answer>{std::move(*result), std::move(session)};
}

}  // namespace quorbel::lint::session
