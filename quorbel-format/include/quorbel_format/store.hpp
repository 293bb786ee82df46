#pragma once
// The record store: numbered records written into 4096-byte pages taken from a free list,
// committed under 16-bit record numbers, sealed in place, read back and forgotten.
//
// Some records of a document are built through the store; the others are checked against
// it: their writer also describes, as a store trace, how the store would have built them,
// and `check_trace` replays that trace and compares what it creates with the records the
// writer emitted.
//
// Page n of every chunk of 1024 pages is never handed out: a chunk gives 1023 pages.
// Pages get a buffer only on their first write; a page never written reads as zero.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorbel_format/bytes.hpp"
#include "quorbel_format/error.hpp"
#include "quorbel_format/seal.hpp"

namespace quorbel_format::store {

inline constexpr std::uint32_t PAGE_SIZE = 4096;
inline constexpr std::uint32_t CHUNK_PAGES = 1024;
inline constexpr std::size_t MAX_RECORDS = 0xFFFF;
inline constexpr std::uint32_t E_NO_RECORD = 0x86010003u;  // a record number past the last record

// A record being written. Page k of its list holds bytes 4096k to 4096k + 4095.
struct OpenRecord {
    std::vector<std::uint32_t> pages;
    std::uint32_t length = 0;
    bool written = false;
    std::uint16_t number = 0;
};

// The operations of a store trace, in this order.
struct Create {
    std::uint32_t size;
    friend bool operator==(const Create&, const Create&) = default;
};
struct CreateOpen {
    std::uint32_t size;
    std::uint8_t slot;
    friend bool operator==(const CreateOpen&, const CreateOpen&) = default;
};
struct Reopen {
    std::uint16_t record;
    std::uint8_t slot;
    friend bool operator==(const Reopen&, const Reopen&) = default;
};
struct Write {
    Bytes bytes;
    std::uint32_t offset;
    std::uint8_t slot;
    friend bool operator==(const Write&, const Write&) = default;
};
struct Zero {
    std::uint32_t offset;
    std::uint32_t count;
    std::uint8_t slot;
    friend bool operator==(const Zero&, const Zero&) = default;
};
struct Seal {
    std::uint8_t slot;
    std::uint8_t kind;
    std::uint32_t length;
    friend bool operator==(const Seal&, const Seal&) = default;
};
struct Close {
    std::uint8_t slot;
    friend bool operator==(const Close&, const Close&) = default;
};
using StoreOp = std::variant<Create, CreateOpen, Reopen, Write, Zero, Seal, Close>;
using Trace = std::vector<StoreOp>;

// Appends Write(a copy of the bytes, offset, slot).
void append_write(Trace& trace, ByteView bytes, std::uint32_t offset, std::uint8_t slot = 0);

// Appends the Writes of the record's bytes [from, to) in slot 0, in pieces of at most 512
// bytes (as the converter copies a finished record).
void append_writes_in_pieces(Trace& trace, const SealedRecord& record, std::uint32_t from, std::uint32_t to);

// The trace that builds a finished sealed record in slot 0: created at its size, its seal
// zeroed, its payload written in pieces of at most 512 bytes, sealed and closed.
[[nodiscard]] Trace sealed_record_trace(const SealedRecord& record);

class Store {
public:
    // A new store: no record and one chunk of pages.
    Store();

    // Grows the page table by 1024 pages n .. n + 1023 and frees n + 1023 down to n + 1, so
    // that n + 1 is taken first.
    void add_chunk();

    // Creates and commits a record of `size` zero bytes; answers its number.
    // 0x86010008 when the store already holds 0xFFFF records.
    [[nodiscard]] ConvResult<std::uint16_t> create(std::uint32_t size);

    // Opens a committed record: a copy of its page list and length, not marked written.
    // 0x86010003 for a number past the last record. Reopening a forgotten record is a
    // program fault.
    [[nodiscard]] ConvResult<OpenRecord> open(std::uint16_t number) const;

    // Makes the record's pages cover n bytes. 0x80000000 when n is 2^31 or more.
    [[nodiscard]] ConvResult<void> reserve(OpenRecord& record, std::uint32_t n);

    // Writes the bytes at the offset, growing the record when the end passes its length.
    // 0x80000000 when the end passes 32 bits or the pages cannot be reserved.
    [[nodiscard]] ConvResult<void> write_at(OpenRecord& record, std::uint32_t offset, ByteView bytes);

    // The byte at the offset of a page list (0 on a page never written). Reading past the
    // list is a program fault.
    [[nodiscard]] std::uint8_t byte_at(std::span<const std::uint32_t> pages, std::uint32_t offset) const;

    // Sets the record's length and writes the seal (0x04, kind, check of bytes 4 .. length - 1)
    // at offset 0; a length below 4 becomes 4. 0x80000000 when the pages cannot be reserved.
    [[nodiscard]] ConvResult<void> seal(OpenRecord& record, std::uint8_t kind, std::uint32_t length);

    // Commits a written record under its number, giving its surplus pages back; a record
    // never written is dropped. Answers the record's number.
    std::uint16_t close(OpenRecord&& record);

    // A copy of the committed record's bytes.
    [[nodiscard]] Bytes record_bytes(std::uint16_t number) const;
    // Whether the committed record holds exactly these bytes.
    [[nodiscard]] bool record_equals(std::uint16_t number, ByteView bytes) const;

    // Marks the records and their pages forgotten and drops their buffers. Their numbers
    // stay used.
    void forget(std::span<const std::uint16_t> numbers);

    // Runs a trace; answers the numbers of the records created by Create and CreateOpen.
    // The first failure stops the replay; what was done stays done.
    [[nodiscard]] ConvResult<std::vector<std::uint16_t>> replay(const Trace& trace);
    // The same, calling settled(number) once for each record the trace creates, as soon as no
    // later operation of the trace can change it (after its creation or its last Close, and
    // never before the trace's last Reopen of it). settled may read or forget that record.
    [[nodiscard]] ConvResult<std::vector<std::uint16_t>> replay(const Trace& trace,
                                                                const std::function<void(std::uint16_t)>& settled);

    [[nodiscard]] std::size_t record_count() const { return records_.size(); }
    [[nodiscard]] std::size_t page_count() const { return pages_.size(); }
    // The page list and length of a committed record (for inspection).
    [[nodiscard]] const std::vector<std::uint32_t>& record_pages(std::uint16_t number) const;
    [[nodiscard]] std::uint32_t record_length(std::uint16_t number) const;

private:
    using Page = std::array<std::uint8_t, PAGE_SIZE>;
    struct Committed {
        std::vector<std::uint32_t> pages;
        std::uint32_t length = 0;
        bool forgotten = false;
    };

    std::uint32_t take_page();
    void check_page(std::uint32_t page) const;
    const Committed& committed(std::uint16_t number) const;
    // Calls f(page, offset within the page, length) for each piece of the bytes
    // [offset, offset + count) of a page list that lies within one page. A piece past the
    // list, or on a forgotten page, is a program fault.
    template <class F>
    void for_each_page(std::span<const std::uint32_t> pages, std::uint32_t offset, std::uint64_t count,
                       F&& f) const;
    // The bytes [offset, offset + count) of a page list, piece by piece within pages
    // (zeros for a page never written).
    template <class F>
    void for_each_piece(std::span<const std::uint32_t> pages, std::uint32_t offset, std::uint32_t count,
                        F&& f) const;
    [[nodiscard]] ConvResult<void> write_zeros(OpenRecord& record, std::uint32_t offset, std::uint32_t count);

    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<bool> page_forgotten_;
    std::vector<std::uint32_t> free_pages_;
    std::vector<Committed> records_;
};

// Replays a writer's trace and requires that it creates exactly the emitted records, numbered
// first, first + 1, ..., with the same bytes; each record is compared and forgotten as soon as
// the trace is done with it, so the store never holds the whole trace's pages at once. A store
// failure answers its code (records compared before it stay forgotten); a mismatch the
// refusal of the writer (its converter function).
[[nodiscard]] ConvResult<void> check_trace(Store& store, const std::string& writer, const Trace& trace,
                                           std::span<const SealedRecord> emitted, std::uint16_t first);

inline constexpr std::string_view TRACE_MISMATCH =
    "the store trace of this writer (T027g) does not create the records it emits, under their numbers "
    "and with their bytes";

// The records a writer creates through the store one after the other.
struct WriterStream {
    std::uint16_t expected = 0;               // the number the next record must get
    std::vector<std::uint16_t> created;       // the numbers created so far
    std::optional<OpenRecord> current;        // the record being written
    std::uint32_t position = 0;               // the write position in it
};

// Creates the writer's next record of `size` zero bytes and opens it as its current record,
// at write position 4 (past the seal). 0x80000000 when it does not get the expected number.
[[nodiscard]] ConvResult<void> open_new_record(Store& store, WriterStream& stream, std::uint32_t size);

}  // namespace quorbel_format::store
