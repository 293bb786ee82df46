/*
 * Keeps numbered records in fixed-size pages held in memory, and replays traces of operations on
 * them. A record is opened as a working copy of its page list and length, changed by reserving,
 * writing and sealing, and committed when it is closed. The page buffers themselves are shared, so
 * bytes written to a page that is already committed show before the close. Pages come from a free
 * list that closing a record can refill, while forgetting a record retires its pages for good. A
 * trace check replays a writer's operations and compares each record they create with the one the
 * writer emitted.
 */
#include "quorbel_format/store.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "quorbel_format/internal_error.hpp"

namespace quorbel_format::store {

namespace {

// Read in place of a page that has no buffer yet, so an unwritten page yields zeros without memory
// of its own.
constexpr std::array<std::uint8_t, PAGE_SIZE> ZERO_PAGE{};
constexpr std::uint32_t ZERO_PIECE = 512;
// reserve refuses this size and above, and write_at tests its rounded size against it before
// narrowing to 32 bits.
constexpr std::uint64_t RESERVE_LIMIT = std::uint64_t{1} << 31;

// Joins several lambdas into one callable, so that std::visit in replay picks the lambda by the
// operation's type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// The trace takes its own copy of the bytes, so the caller's buffer may go once this returns.
void append_write(Trace& trace, ByteView bytes, std::uint32_t offset, std::uint8_t slot) {
    trace.emplace_back(Write{Bytes(bytes.begin(), bytes.end()), offset, slot});
}

void append_writes_in_pieces(Trace& trace, const SealedRecord& record, std::uint32_t from, std::uint32_t to) {
    constexpr std::uint32_t WRITE_PIECE = 512;
    const ByteView bytes(record);
    // From 4 to 1100 this gives 512 bytes at 4, 512 at 516 and 72 at 1028: the last piece is cut
    // to what is left.
    for (std::uint32_t at = from; at < to; at += WRITE_PIECE) {
        append_write(trace, bytes.subspan(at, std::min(to - at, WRITE_PIECE)), at);
    }
}

// The seal's bytes are not copied into the trace: they are zeroed, and the Seal operation works
// them out again at replay, so a comparison with the record also covers its checksum.
Trace sealed_record_trace(const SealedRecord& record) {
    const auto size = narrow<std::uint32_t>(record.size());
    Trace trace;
    trace.emplace_back(CreateOpen{size, 0});
    trace.emplace_back(Zero{0, SEAL_SIZE, 0});
    append_writes_in_pieces(trace, record, SEAL_SIZE, size);
    // The kind is byte 1 of the sealed record; a record too short to have one is given kind 0.
    trace.emplace_back(Seal{0, record.size() > 1 ? record[1] : std::uint8_t{0}, size});
    trace.emplace_back(Close{0});
    return trace;
}

Store::Store() { add_chunk(); }

// Adds CHUNK_PAGES pages without buffers. They are pushed from the highest number down, so that
// take_page, which takes from the back, hands out the lowest first. The loop stops above n: the
// first page of a chunk never enters the free list, so page 0 is never given to a record.
void Store::add_chunk() {
    const std::size_t n = pages_.size();
    if (n + CHUNK_PAGES > std::size_t{0xFFFFFFFF}) internal_error("the store's page numbers run out");
    pages_.resize(n + CHUNK_PAGES);
    page_forgotten_.resize(n + CHUNK_PAGES, false);
    for (std::size_t p = n + CHUNK_PAGES - 1; p > n; --p) free_pages_.push_back(static_cast<std::uint32_t>(p));
}

// A page that close gave back keeps its old bytes, so a taken page is not necessarily zero; create
// overwrites them through write_zeros.
std::uint32_t Store::take_page() {
    if (free_pages_.empty()) {
        add_chunk();
        if (free_pages_.empty()) internal_error("a new chunk has free pages");
    }
    const std::uint32_t page = free_pages_.back();
    free_pages_.pop_back();
    check_page(page);
    return page;
}

// A forgotten page has lost its buffer and would otherwise read as zeros; this check turns such a
// use into an internal error.
void Store::check_page(std::uint32_t page) const {
    if (page >= pages_.size()) internal_error("store page " + std::to_string(page) + " does not exist");
    if (page_forgotten_[page]) {
        internal_error("store page " + std::to_string(page) + " was forgotten (Store::forget) and is used again");
    }
}

// Checks only the number. A forgotten record still answers here, so its length and page list stay
// readable after its pages are gone.
const Store::Committed& Store::committed(std::uint16_t number) const {
    if (number >= records_.size()) internal_error("store record " + std::to_string(number) + " does not exist");
    return records_[number];
}

// Splits a byte range of a record into parts that each lie in one page, and calls f with the page,
// the offset within it and the part's size. With pages of at least 20 bytes, 30 bytes from offset
// PAGE_SIZE - 10 give 10 bytes at the end of the first page, then 20 at the start of the second. A
// count of 0 calls nothing.
template <class F>
void Store::for_each_page(std::span<const std::uint32_t> pages, std::uint32_t offset, std::uint64_t count,
                          F&& f) const {
    // The positions are 64-bit, so offset + count cannot wrap when both are near the 32-bit limit.
    std::uint64_t pos = offset;
    const std::uint64_t end = pos + count;
    while (pos < end) {
        const std::uint64_t index = pos / PAGE_SIZE;
        if (index >= pages.size()) {
            internal_error("store offset " + std::to_string(pos) + " lies past the record's pages");
        }
        const std::uint32_t page = pages[index];
        check_page(page);
        const auto within = static_cast<std::size_t>(pos % PAGE_SIZE);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(PAGE_SIZE - within, end - pos));
        f(page, within, n);
        pos += n;
    }
}

// Reading counterpart of the walk in write_at: f gets a view straight into the page's buffer, or
// into ZERO_PAGE when there is none, so nothing is copied.
template <class F>
void Store::for_each_piece(std::span<const std::uint32_t> pages, std::uint32_t offset, std::uint32_t count,
                           F&& f) const {
    for_each_page(pages, offset, count, [&](std::uint32_t page, std::size_t within, std::size_t n) {
        const std::uint8_t* data = pages_[page] ? pages_[page]->data() : ZERO_PAGE.data();
        f(ByteView(data + within, n));
    });
}

// The new record is committed before this returns, zero-filled and with the next free number.
// Numbers are thus dense and ascending, which close and replay rely on.
ConvResult<std::uint16_t> Store::create(std::uint32_t size) {
    if (records_.size() >= MAX_RECORDS) return fail_code(E_STORE_FULL);
    // One page is taken even for size 0, and written starts as true so that close commits the
    // record although nothing may have been written.
    OpenRecord record{{take_page()}, 0, true, static_cast<std::uint16_t>(records_.size())};
    if (!write_zeros(record, 0, size)) return fail_code(E_FAIL_STATE);
    return close(std::move(record));
}

// An unknown number is an error the caller can handle, since a trace may name one; reopening a
// forgotten record is an internal error. The page list and length are copied, so a change to them
// reaches the store only through close.
ConvResult<OpenRecord> Store::open(std::uint16_t number) const {
    if (number >= records_.size()) return fail_code(E_NO_RECORD);
    const Committed& rec = records_[number];
    if (rec.forgotten) {
        internal_error("store record " + std::to_string(number) + " was forgotten (Store::forget) and is reopened");
    }
    return OpenRecord{rec.pages, rec.length, false, number};
}

// Makes the pages cover n bytes without touching the length. Pages are only added here; close
// drops those that the final length does not need.
ConvResult<void> Store::reserve(OpenRecord& record, std::uint32_t n) {
    if (n >= RESERVE_LIMIT) return fail_code(E_FAIL_STATE);
    const std::uint64_t covered = std::uint64_t{PAGE_SIZE} * record.pages.size();
    if (covered >= n) return {};
    // Rounds up to whole pages: with one page held and n = PAGE_SIZE + 1, one byte is uncovered
    // and one page is added.
    const std::uint64_t more = (n - covered + PAGE_SIZE - 1) / PAGE_SIZE;
    for (std::uint64_t i = 0; i < more; ++i) record.pages.push_back(take_page());
    record.written = true;
    return {};
}

// Overwrites or extends the record. An empty write changes nothing, not even the written flag. An
// offset past the length is not refused here; replay tests for that before it calls.
ConvResult<void> Store::write_at(OpenRecord& record, std::uint32_t offset, ByteView bytes) {
    if (bytes.empty()) return {};
    const std::uint64_t end = std::uint64_t{offset} + bytes.size();
    if (end > 0xFFFFFFFFu) return fail_code(E_FAIL_STATE);
    // Only a write past the length may need more pages, as the length never exceeds what the pages
    // cover.
    if (end > record.length) {
        const std::uint64_t rounded = (end + PAGE_SIZE - 1) / PAGE_SIZE * PAGE_SIZE;
        if (rounded >= RESERVE_LIMIT) return fail_code(E_FAIL_STATE);
        if (auto ok = reserve(record, static_cast<std::uint32_t>(rounded)); !ok) return ok;
        record.length = static_cast<std::uint32_t>(end);
    }
    std::size_t done = 0;
    for_each_page(record.pages, offset, bytes.size(), [&](std::uint32_t page, std::size_t within, std::size_t n) {
        auto& buffer = pages_[page];
        // A page gets its buffer at the first write to it, so reserving pages costs no page
        // memory.
        if (!buffer) buffer = std::make_unique<Page>();
        std::memcpy(buffer->data() + within, bytes.data() + done, n);
        done += n;
    });
    record.written = true;
    return {};
}

// Writes real zeros piece by piece, 1300 bytes going as 512, 512 and 276. This replaces whatever a
// reused page still held. If a piece fails, those before it stay written.
ConvResult<void> Store::write_zeros(OpenRecord& record, std::uint32_t offset, std::uint32_t count) {
    static constexpr std::array<std::uint8_t, ZERO_PIECE> ZEROS{};
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t n = std::min(ZERO_PIECE, count - done);
        // offset + done stays within 32 bits: the write before it ended there.
        if (auto ok = write_at(record, offset + done, ByteView(ZEROS.data(), n)); !ok) return ok;
        done += n;
    }
    return {};
}

// The offset must lie within the record's pages, or the walk raises an internal error; it is not
// compared with the record's length.
std::uint8_t Store::byte_at(std::span<const std::uint32_t> pages, std::uint32_t offset) const {
    std::uint8_t out = 0;
    for_each_piece(pages, offset, 1, [&](ByteView piece) { out = piece[0]; });
    return out;
}

// Sets the length, computes the checksum over everything from byte 4 on and writes the four-byte
// head. The pages are reserved first because the checksum walk needs all of them. For a length
// below 4, writing the head grows the record back to 4 bytes.
ConvResult<void> Store::seal(OpenRecord& record, std::uint8_t kind, std::uint32_t length) {
    if (!reserve(record, length)) return fail_code(E_FAIL_STATE);
    record.written = true;
    record.length = length;
    // A record with nothing after its head keeps this value as its checksum.
    std::uint16_t check = 0xFFFF;
    if (length > 4) {
        std::uint32_t reg = CRC_START;
        // The register is carried from piece to piece, so page boundaries do not affect the
        // result.
        for_each_piece(record.pages, 4, length - 4, [&](ByteView piece) { reg = crc_register(reg, piece); });
        check = static_cast<std::uint16_t>(reg & 0xFFFF);
    }
    // The checksum goes high byte first: 0xABCD is written as AB CD.
    const std::array<std::uint8_t, 4> head{0x04, kind, static_cast<std::uint8_t>(check >> 8),
                                          static_cast<std::uint8_t>(check)};
    if (!write_at(record, 0, head)) return fail_code(E_FAIL_STATE);
    return {};
}

// Commits an open record. One that was only read is dropped without touching the store.
std::uint16_t Store::close(OpenRecord&& record) {
    if (!record.written) return record.number;
    // Keeps the pages the length needs, and at least one: length 0 keeps 1 page, PAGE_SIZE + 1
    // keeps 2. The others go back to the free list for later records.
    const std::size_t keep = std::max<std::size_t>(1, (std::size_t{record.length} + PAGE_SIZE - 1) / PAGE_SIZE);
    while (record.pages.size() > keep) {
        free_pages_.push_back(record.pages.back());
        record.pages.pop_back();
    }
    Committed rec{std::move(record.pages), record.length, false};
    // A known number replaces its entry and the next number appends one. Anything higher would
    // leave a gap in the numbering.
    if (record.number < records_.size()) {
        records_[record.number] = std::move(rec);
    } else if (record.number == records_.size()) {
        records_.push_back(std::move(rec));
    } else {
        internal_error("store record " + std::to_string(record.number) + " is closed before its predecessors");
    }
    return record.number;
}

Bytes Store::record_bytes(std::uint16_t number) const {
    const Committed& rec = committed(number);
    Bytes out;
    out.reserve(rec.length);
    for_each_piece(rec.pages, 0, rec.length, [&](ByteView piece) { put_bytes(out, piece); });
    return out;
}

// Compares page by page against the expected bytes, without first assembling the record.
bool Store::record_equals(std::uint16_t number, ByteView bytes) const {
    const Committed& rec = committed(number);
    if (rec.length != bytes.size()) return false;
    bool equal = true;
    std::size_t at = 0;
    // The walk cannot stop early, so after a difference the remaining pieces are passed over
    // without being compared.
    for_each_piece(rec.pages, 0, rec.length, [&](ByteView piece) {
        if (equal && std::memcmp(piece.data(), bytes.data() + at, piece.size()) != 0) equal = false;
        at += piece.size();
    });
    return equal;
}

// The list belongs to the store's own entry, and closing a changed copy of the record replaces it.
const std::vector<std::uint32_t>& Store::record_pages(std::uint16_t number) const { return committed(number).pages; }

std::uint32_t Store::record_length(std::uint16_t number) const { return committed(number).length; }

// Frees the page buffers but keeps the record's entry, so other records keep their numbers. The
// pages do not return to the free list: a retired page number is never handed out again, which
// lets check_page catch a late use. A number given twice does no harm.
void Store::forget(std::span<const std::uint16_t> numbers) {
    for (const std::uint16_t number : numbers) {
        // Called for its range check alone, before the entry is accessed for writing.
        committed(number);
        Committed& rec = records_[number];
        rec.forgotten = true;
        for (const std::uint32_t page : rec.pages) {
            pages_[page].reset();
            page_forgotten_[page] = true;
        }
    }
}

ConvResult<std::vector<std::uint16_t>> Store::replay(const Trace& trace) {
    return replay(trace, [](std::uint16_t) {});
}

// Runs the operations in order and returns the numbers of the records created. The first failing
// operation ends the replay, and what earlier ones did stays in the store. settled is called for a
// created record once no later operation of the trace reopens it.
ConvResult<std::vector<std::uint16_t>> Store::replay(const Trace& trace,
                                                     const std::function<void(std::uint16_t)>& settled) {
    // One place for each value of an 8-bit slot number, so indexing by slot needs no range check.
    std::array<std::optional<OpenRecord>, 256> slots;
    std::vector<std::uint16_t> created;
    // Where each reopened record is reopened last: before that, no record is settled.
    std::map<std::uint16_t, std::size_t> last_reopen;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        // Later reopens overwrite earlier ones, which leaves the index of the last.
        if (const auto* r = std::get_if<Reopen>(&trace[i])) last_reopen[r->record] = i;
    }
    std::size_t at = 0;  // the index of the operation being run
    // A record closed at operation 4 but reopened at 7 is held back, as 7 > 4; its close at
    // operation 9 settles it.
    const auto settle_if_done = [&](std::uint16_t number) {
        const auto reopened = last_reopen.find(number);
        if (reopened != last_reopen.end() && reopened->second > at) return;
        // created is in ascending order because create numbers records upwards, as the binary
        // search requires. Records that were there before the trace are not reported.
        if (std::binary_search(created.begin(), created.end(), number)) settled(number);
    };

    auto open_slot = [&](std::uint8_t slot) -> OpenRecord* { return slots[slot] ? &*slots[slot] : nullptr; };

    for (const StoreOp& op : trace) {
        ConvResult<void> step = std::visit(
            Overloaded{
                [&](const Create& c) -> ConvResult<void> {
                    auto number = create(c.size);
                    if (!number) return tl::unexpected(number.error());
                    created.push_back(*number);
                    settle_if_done(*number);
                    return {};
                },
                [&](const CreateOpen& c) -> ConvResult<void> {
                    // The slot is tested before anything is created, so an occupied slot leaves no
                    // extra record behind.
                    if (slots[c.slot]) return fail_code(E_FAIL_STATE);
                    auto number = create(c.size);
                    if (!number) return tl::unexpected(number.error());
                    created.push_back(*number);
                    auto record = open(*number);
                    if (!record) return tl::unexpected(record.error());
                    slots[c.slot] = std::move(*record);
                    return {};
                },
                [&](const Reopen& r) -> ConvResult<void> {
                    if (slots[r.slot]) return fail_code(E_FAIL_STATE);
                    auto record = open(r.record);
                    if (!record) return tl::unexpected(record.error());
                    slots[r.slot] = std::move(*record);
                    return {};
                },
                [&](const Write& w) -> ConvResult<void> {
                    OpenRecord* record = open_slot(w.slot);
                    if (!record) return fail_code(E_FAIL_STATE);
                    // An offset equal to the length appends; one beyond it would leave a gap of
                    // bytes nobody wrote.
                    if (w.offset > record->length) return fail_code(E_PAST_END);
                    if (!write_at(*record, w.offset, w.bytes)) return fail_code(E_FAIL_STATE);
                    return {};
                },
                [&](const Zero& z) -> ConvResult<void> {
                    OpenRecord* record = open_slot(z.slot);
                    if (!record) return fail_code(E_FAIL_STATE);
                    if (z.offset > record->length) return fail_code(E_PAST_END);
                    if (!write_zeros(*record, z.offset, z.count)) return fail_code(E_FAIL_STATE);
                    return {};
                },
                [&](const Seal& s) -> ConvResult<void> {
                    OpenRecord* record = open_slot(s.slot);
                    if (!record) return fail_code(E_FAIL_STATE);
                    if (!seal(*record, s.kind, s.length)) return fail_code(E_FAIL_STATE);
                    return {};
                },
                [&](const Close& c) -> ConvResult<void> {
                    if (!slots[c.slot]) return fail_code(E_FAIL_STATE);
                    const std::uint16_t number = close(std::move(*slots[c.slot]));
                    // Emptied before settling, so the slot is free again and no open copy remains
                    // in it when the callback forgets the pages.
                    slots[c.slot].reset();
                    settle_if_done(number);
                    return {};
                },
            },
            op);
        if (!step) return tl::unexpected(std::move(step.error()));
        // Advanced only after the operation, since settle_if_done compares against the operation
        // still running.
        ++at;
    }
    // A slot still open means changes that were never committed, so the trace as a whole fails.
    for (const auto& slot : slots) {
        if (slot) return fail_code(E_FAIL_STATE);
    }
    return created;
}

// Replays a writer's trace and requires it to create exactly the emitted records, byte for byte
// and numbered from first on. A difference is refused in the writer's name, while a failing
// operation passes its own error on.
ConvResult<void> check_trace(Store& store, const std::string& writer, const Trace& trace,
                             std::span<const SealedRecord> emitted, std::uint16_t first) {
    // Each record is compared and forgotten as soon as the trace can no longer change it, so
    // the store holds the pages of the records still being written, not of the whole trace.
    bool same = true;
    std::size_t settled = 0;
    auto created = store.replay(trace, [&](std::uint16_t number) {
        // With first = 5, record 7 is compared with emitted[2]. For a number below first the
        // subtraction wraps, so the next line tests that case before it uses i.
        const std::size_t i = std::size_t{number} - first;
        if (number < first || i >= emitted.size() || !store.record_equals(number, emitted[i])) same = false;
        // Forgotten even after a mismatch, so the memory held stays small to the end of the
        // replay.
        const std::uint16_t one[] = {number};
        store.forget(one);
        ++settled;
    });
    if (!created) return tl::unexpected(std::move(created.error()));
    // A trace that ends well leaves no record open, so every record it created was settled.
    if (settled != created->size()) internal_error("a record of the store trace was never compared");
    same = same && created->size() == emitted.size();
    // The numbers must also run on without gaps and in order: first, first + 1 and so on.
    for (std::size_t i = 0; same && i < created->size(); ++i) same = std::size_t{(*created)[i]} == std::size_t{first} + i;
    if (!same) return refuse(writer, std::string(TRACE_MISMATCH));
    return {};
}

// Starts the stream's next record. The record before it must be closed by then, because current is
// overwritten here and changes not yet closed would be lost.
ConvResult<void> open_new_record(Store& store, WriterStream& stream, std::uint32_t size) {
    // Writing starts behind the four bytes that seal fills in.
    stream.position = 4;
    auto number = store.create(size);
    if (!number) return tl::unexpected(std::move(number.error()));
    // The writer has counted on this number, so a store that assigns another one is a failure.
    if (*number != stream.expected) return fail_code(E_FAIL_STATE);
    stream.expected = static_cast<std::uint16_t>(stream.expected + 1);
    stream.created.push_back(*number);
    auto record = store.open(*number);
    if (!record) return tl::unexpected(std::move(record.error()));
    stream.current = std::move(*record);
    return {};
}

}  // namespace quorbel_format::store
