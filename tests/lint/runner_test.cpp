// The channels between a conversion and its check session, and the runner's shared steps with a
// session thread whose body the test gives. Run under ThreadSanitizer too.
#include "lint/runner.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tl/expected.hpp"

namespace lint = quorbel::lint;
namespace session = quorbel::lint::session;
namespace conv = quorbel::conv;
using lint::Diagnostic;

namespace {

using namespace std::chrono_literals;

// Sets just these three fields and leaves the others at their defaults; the message is a filler,
// since the tests compare code and file through files_of.
Diagnostic coded(std::string_view code, std::string file) {
    Diagnostic d;
    d.code = code;
    d.message = "m";
    d.file = std::move(file);
    return d;
}

// Callers keep the result in a local that outlives the page built from it, because shown makes a
// view over the byte vector it is given.
std::vector<std::uint8_t> url_of(std::string_view text) { return {text.begin(), text.end()}; }

// With bytes null, page.bytes stays unset, which differs from an empty page. Page number, depth
// and referrer keep their defaults; the last test sets them itself.
conv::ObservedPage shown(const std::vector<std::uint8_t>& url, conv::PageOutcome outcome,
                         const std::vector<std::uint8_t>* bytes = nullptr) {
    conv::ObservedPage page;
    page.outcome = outcome;
    page.address = url;
    if (bytes != nullptr) page.bytes = quorbel_format::ByteView(*bytes);
    return page;
}

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// A session body that answers one H0001 per page, named after the page's URL, and counts pages.
struct EchoServe {
    // Comes back as ran->session, so 7 there shows that the thread's own return value was carried
    // through and is not a default 0.
    int answer = 7;
    // The loop ends when receive gives nullopt, that is once the channel is closed and drained.
    // The L0001 sent after it therefore marks the end of a normal session: if it is missing, the
    // thread did not leave its loop.
    int operator()(session::PageChannel& pages, session::DiagnosticChannel& diagnostics) const {
        while (auto input = pages.receive()) {
            // Image inputs are taken off the channel and get no answer, so a test may send many of
            // them without changing the list it expects.
            if (const auto* page = std::get_if<session::PageInput>(&*input))
                (void)diagnostics.send(coded("H0001", text_of(page->address)));
        }
        (void)diagnostics.send(coded("L0001", "end"));
        return answer;
    }
};

// An absent file shows as "-" and an empty one as nothing after the space, so "P0008 " means a
// file that is present and empty.
std::vector<std::string> files_of(const std::vector<Diagnostic>& list) {
    std::vector<std::string> files;
    for (const Diagnostic& d : list) files.push_back(std::string(d.code) + " " + d.file.value_or("-"));
    return files;
}

}  // namespace

// One thread does everything here, so any send or receive that had to wait would hang the test.
// The 200 sends show that this channel sets no limit where the bounded one stops at 64.
TEST(Channel, OrderCloseAndLeave) {
    lint::UnboundedChannel<int> channel;
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(channel.send(i));
    const std::vector<int> all = channel.take_all();
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(all.front(), 0);
    EXPECT_EQ(all.back(), 199);
    EXPECT_TRUE(channel.take_all().empty());
    EXPECT_TRUE(channel.send(1));
    EXPECT_TRUE(channel.send(2));
    channel.close();
    EXPECT_EQ(channel.receive(), 1);  // what was sent before the close is still received
    EXPECT_EQ(channel.receive(), 2);
    EXPECT_EQ(channel.receive(), std::nullopt);
    // Closing refuses new values but keeps the old ones: 1 and 2 were still received, then came
    // nullopt, and 3 is turned away.
    EXPECT_FALSE(channel.send(3));

    lint::BoundedChannel<int> gone;
    // The receiver's way out, against close for the sender: nobody will read any more, so a send
    // fails at once instead of queueing.
    gone.leave();
    EXPECT_FALSE(gone.send(1));
}

TEST(Channel, TheSixtyFifthSendWaitsForATake) {
    lint::BoundedChannel<int> channel;
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(channel.send(i));
    // Values 0 to 63 fill the channel, so this 65th send blocks and has to run on a thread of its
    // own. The short wait_for shows that it is still blocked; the 10s one further down is a limit
    // that just a stuck send would reach.
    auto sent = std::async(std::launch::async, [&channel] { return channel.send(64); });
    EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
    EXPECT_EQ(channel.take_all().size(), 64u);
    ASSERT_EQ(sent.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(channel.take_all(), std::vector<int>{64});

    // A receive takes half the bound at most into the receiver's hand, and what it took counts
    // until it comes back for more.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(channel.send(i));
    // Moves 0 to 31 into the receiver's hand and leaves 32 to 63 queued. The hand still counts, so
    // 32 + 32 = 64 keeps the channel full and the batch below must wait.
    EXPECT_EQ(channel.receive(), 0);
    std::vector<int> batch = {64, 65};
    auto batch_sent = std::async(std::launch::async, [&channel, &batch] { return channel.send_all(batch); });
    EXPECT_EQ(batch_sent.wait_for(50ms), std::future_status::timeout);
    // Emptying the hand makes no room by itself. Room appears with the next receive, which fetches
    // 32 to 63 and leaves 32 counted of 64.
    for (int i = 1; i < 32; ++i) ASSERT_EQ(channel.receive(), i);
    EXPECT_EQ(channel.receive(), 32);  // the hand is 32 to 63 now, the queue empty: the batch goes in
    ASSERT_EQ(batch_sent.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(batch_sent.get());
    // 33 to 63 come from the hand, then 64 and 65 from the batch, so the order holds across the
    // two.
    for (int i = 33; i < 66; ++i) ASSERT_EQ(channel.receive(), i);
    EXPECT_TRUE(channel.take_all().empty());  // the receiver comes back: its hand no longer counts

    // A sender waiting on a full channel fails once the receiver is gone.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(channel.send(i));
    // This sender is already asleep when leave is called, so leave has to wake it as well as
    // refuse later sends.
    auto waiting = std::async(std::launch::async, [&channel] { return channel.send(99); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    channel.leave();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
}

TEST(Channel, ABatchGoesInWholeAndAReceiveTakesEverythingWaiting) {
    lint::BoundedChannel<int> channel;
    std::vector<int> batch = {1, 2, 3};
    EXPECT_TRUE(channel.send_all(batch));
    // send_all takes the values out of the caller's vector, which can then be filled again for the
    // next batch.
    EXPECT_TRUE(batch.empty());
    EXPECT_TRUE(channel.send(4));
    EXPECT_EQ(channel.receive(), 1);  // 2 to 4 are in the receiver's hand now
    EXPECT_TRUE(channel.send(5));
    // The hand comes first and the queue after it: 2, 3, 4 were taken with the 1, and 5 was sent
    // later. Returning the queue alone would lose three values.
    EXPECT_EQ(channel.take_all(), (std::vector<int>{2, 3, 4, 5}));

    // A channel with room takes a whole batch, even past its bound; a full one makes a batch
    // wait, and a batch to a receiver that is gone is dropped.
    std::vector<int> more(70, 7);
    // 70 values go into an empty channel of bound 64 without waiting. Were a batch held back until
    // it fitted, one larger than the bound could never be sent.
    EXPECT_TRUE(channel.send_all(more));
    std::vector<int> waiting_batch = {8, 9};
    auto waiting = std::async(std::launch::async, [&channel, &waiting_batch] { return channel.send_all(waiting_batch); });
    EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
    channel.leave();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Emptied although the send failed, so a caller does not send the same values again. The
    // vector is read after get(), when the other thread has finished with it.
    EXPECT_TRUE(waiting_batch.empty());
}

// No session thread runs: the test holds both channels and plays the session itself, so it can see
// exactly when the sink lets a batch go.
TEST(Runner, TheSinkSendsPagesInBatchesAndHandsOnWhatIsReady) {
    session::PageChannel pages;
    session::DiagnosticChannel diagnostics;
    std::vector<Diagnostic> given;
    const session::DiagnosticHandler handler = [&given](Diagnostic d) { given.push_back(std::move(d)); };
    session::SessionSink sink(pages, diagnostics, handler);
    const auto small = url_of("<p>");
    // This one page reaches the byte limit alone, whatever the number of pages gathered so far.
    const std::vector<std::uint8_t> large(session::PAGE_BATCH_BYTES, 'x');
    // Flattens pages and images into one string, so a single comparison checks the kind, the
    // address and the order of the inputs.
    const auto addresses_of = [](const std::vector<session::SessionInput>& inputs) {
        std::string text;
        for (const session::SessionInput& input : inputs) {
            if (const auto* page = std::get_if<session::PageInput>(&input)) {
                text += text_of(page->address);
            } else {
                text += "image:" + text_of(std::get<session::ImageInput>(input).address);
            }
            text += ' ';
        }
        return text;
    };
    std::string expected;
    // Stops one short of a full batch: PAGE_BATCH - 1 pages.
    for (std::size_t i = 0; i + 1 < session::PAGE_BATCH; ++i) {
        const auto url = url_of("p" + std::to_string(i));
        sink.page(shown(url, conv::PageOutcome::Html, &small));
        expected += "p" + std::to_string(i) + " ";
    }
    EXPECT_TRUE(pages.take_all().empty());  // a batch waits until it is full
    // An image counts as an input like a page. It is number PAGE_BATCH, so it completes the batch
    // and leaves as its last entry.
    sink.image_unloaded(url_of("i.png"), -1);
    expected += "image:i.png ";
    EXPECT_EQ(addresses_of(pages.take_all()), expected);

    // A page whose bytes fill a batch goes at once, after the pages gathered before it.
    (void)diagnostics.send(coded("H0001", "ready"));
    const auto a = url_of("a");
    const auto b = url_of("b");
    // The page itself is held for its batch, yet the same call passes waiting diagnostics to the
    // handler. Diagnostics thus do not wait for a batch to fill.
    sink.page(shown(a, conv::PageOutcome::Skipped));
    EXPECT_EQ(files_of(given), (std::vector<std::string>{"H0001 ready"}));  // handed on at once
    sink.page(shown(b, conv::PageOutcome::Text, &large));
    const std::vector<session::SessionInput> sent = pages.take_all();
    EXPECT_EQ(addresses_of(sent), "a b ");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::get<session::PageInput>(sent[1]).bytes, large);

    // The rest goes with a flush.
    sink.page(shown(a, conv::PageOutcome::Unopened));
    EXPECT_TRUE(pages.take_all().empty());
    sink.flush();
    EXPECT_EQ(addresses_of(pages.take_all()), "a ");
}

TEST(Runner, DiagnosticsInPageOrderAndTheRestAfterTheJob) {
    std::vector<Diagnostic> given;
    // given has no lock, although the job reads it while the session thread runs. That relies on
    // the handler being called on the job's thread, from inside the sink's calls.
    const session::DiagnosticHandler handler = [&given](Diagnostic d) { given.push_back(std::move(d)); };
    const auto a = url_of("a.htm");
    const auto b = url_of("b.htm");
    const auto bytes = url_of("<p>");
    auto ran = session::run_session(EchoServe{}, handler, [&](conv::PageSink& sink) {
        sink.page(shown(a, conv::PageOutcome::Html, &bytes));
        // Page 1's diagnostic reaches the handler while the job runs: show nothing more until it has.
        const auto until = std::chrono::steady_clock::now() + 10s;
        // Page 1 alone does not fill a batch. The repeated images fill it and, in the same calls,
        // fetch the answer once it is there. After 10 seconds the loop gives up, early is false
        // and the check of ran->result fails.
        while (given.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
            sink.image_unloaded(url_of("i.png"), -1);
        }
        const bool early = !given.empty();
        sink.page(shown(b, conv::PageOutcome::Unopened));
        return tl::expected<bool, std::string>(early);
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->result, (tl::expected<bool, std::string>(true)));
    EXPECT_EQ(ran->session, 7);
    EXPECT_EQ(files_of(given), (std::vector<std::string>{"H0001 a.htm", "H0001 b.htm", "L0001 end"}));
}

TEST(Runner, AFailedJobStillEndsTheSessionAndDrainsIt) {
    std::vector<Diagnostic> given;
    const session::DiagnosticHandler handler = [&given](Diagnostic d) { given.push_back(std::move(d)); };
    const auto a = url_of("a.htm");
    auto ran = session::run_session(EchoServe{}, handler, [&](conv::PageSink& sink) {
        sink.page(shown(a, conv::PageOutcome::Untyped));
        // The job's error is a value like any other: run_session itself succeeds and hands it back
        // in result. The single page, too few for a batch, still reaches the session and is
        // answered.
        return tl::expected<int, std::string>(tl::unexpect, "refused");
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->result, (tl::expected<int, std::string>(tl::unexpect, "refused")));
    EXPECT_EQ(files_of(given), (std::vector<std::string>{"H0001 a.htm", "L0001 end"}));
}

TEST(Runner, AFaultOfTheSessionThreadIsOneP0008AfterEverythingElse) {
    std::vector<Diagnostic> given;
    const session::DiagnosticHandler handler = [&given](Diagnostic d) { given.push_back(std::move(d)); };
    // The body has no return statement, so without "-> int" its return type would be void and
    // there would be no session value to compare with 0.
    const auto serve = [](session::PageChannel& pages, session::DiagnosticChannel& diagnostics) -> int {
        (void)pages.receive();
        (void)diagnostics.send(coded("H0002", "a.htm"));
        throw std::runtime_error("serve broke");
    };
    const auto a = url_of("a.htm");
    auto ran = session::run_session(serve, handler, [&](conv::PageSink& sink) {
        // More pages than the channel holds: once the thread is gone they are dropped, not waited on.
        for (int i = 0; i < 200; ++i) sink.page(shown(a, conv::PageOutcome::Skipped));
        return 1;
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->result, 1);
    EXPECT_EQ(ran->session, 0);
    ASSERT_EQ(files_of(given), (std::vector<std::string>{"H0002 a.htm", "P0008 "}));
    // Present and empty, not absent: the fault belongs to the thread and not to one page.
    EXPECT_EQ(given[1].file, std::string());
    EXPECT_EQ(given[1].cause, "serve broke");
    EXPECT_EQ(given[1].message, "the diagnostics of the page stopped on an internal error");
}

TEST(Runner, AJobThatThrowsClosesTheChannelBeforeTheJoin) {
    const session::DiagnosticHandler handler = [](Diagnostic) {};
    // Written by the session thread and read by this one, hence atomic. It is set after the
    // receive loop, so finding it true once the exception is out shows that the channel was closed
    // and the thread ran to its end first.
    std::atomic<bool> ended = false;
    const auto serve = [&ended](session::PageChannel& pages, session::DiagnosticChannel&) {
        while (pages.receive()) {
        }
        ended = true;
        return 0;
    };
    EXPECT_THROW((void)session::run_session(serve, handler, [](conv::PageSink&) -> int { throw std::logic_error("job"); }),
                 std::logic_error);
    EXPECT_TRUE(ended);
}

TEST(Runner, TheSinkCopiesBytesOfHtmlAndTextPagesOnly) {
    std::vector<session::PageInput> seen;
    std::mutex mutex;
    // The session thread fills seen under the lock. The checks below read it without one, which is
    // sound because run_session has returned and the thread is done.
    const auto serve = [&](session::PageChannel& pages, session::DiagnosticChannel&) {
        while (auto input = pages.receive()) {
            const std::lock_guard lock(mutex);
            if (auto* page = std::get_if<session::PageInput>(&*input)) seen.push_back(std::move(*page));
        }
        return 0;
    };
    const auto url = url_of("p.htm");
    const auto bytes = url_of("text");
    auto ran = session::run_session(serve, [](Diagnostic) {}, [&](conv::PageSink& sink) {
        // Html and Text come first, so i < 2 below picks the two outcomes whose bytes are copied.
        // All five pages are given bytes; where they are missing afterwards, the sink left them
        // out.
        for (const conv::PageOutcome outcome : {conv::PageOutcome::Html, conv::PageOutcome::Text,
                                                conv::PageOutcome::Unopened, conv::PageOutcome::Untyped,
                                                conv::PageOutcome::Skipped}) {
            conv::ObservedPage page = shown(url, outcome, &bytes);
            page.page_number = 3;
            page.depth = 2;
            page.referrer = 1;
            sink.page(page);
        }
        return 0;
    });
    ASSERT_TRUE(ran);
    ASSERT_EQ(seen.size(), 5u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].bytes.has_value(), i < 2);
        if (i < 2) {
            EXPECT_EQ(*seen[i].bytes, bytes);
        }
        EXPECT_EQ(text_of(seen[i].address), "p.htm");
        // view turns the stored input back into the form the sink was given, with numbers, depth
        // and referrer intact and bytes absent where none were copied.
        const conv::ObservedPage view = seen[i].view();
        EXPECT_EQ(view.page_number, 3u);
        EXPECT_EQ(view.depth, 2u);
        EXPECT_EQ(view.referrer, 1u);
        EXPECT_EQ(view.bytes.has_value(), i < 2);
    }
}
