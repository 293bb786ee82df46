/*
 * Turns each table instance's row-group and cell starts into compact layout data and then into the
 * records that point at it. For each instance the writer locates its row groups in the cell
 * starts, picks the value widths, places the data in the open shared record or in records of its
 * own, and stores record number, offset and flags back into the instance. One open record is
 * shared between consecutive instances, so instances must be written in order and the last record
 * sealed after the loop. The table-instance records are built only then, because they read the
 * fields the writing filled.
 */
#include "css/cells/layouts.hpp"

#include <algorithm>
#include <optional>

#include "quorbel_format/seal.hpp"

namespace quorbel::css::cells {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

namespace {

constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

// Rounds up to an even number: 7 gives 8, and 8 stays 8.
[[nodiscard]] std::uint64_t even(std::uint64_t n) { return (n + 1) & ~std::uint64_t{1}; }
[[nodiscard]] std::uint64_t ceil_div(std::uint64_t n, std::uint64_t d) { return (n + d - 1) / d; }

// A row group of an instance in the cell starts: its cell count and where its starts begin.
struct GroupStarts {
    std::uint32_t count;
    // Offset of the group's first cell start, just past its 2-byte cell count.
    std::size_t at;
};

// The widths an instance's layout data take.
struct Widths {
    std::uint8_t flags = 0;
    std::uint32_t start = 4;  // bytes per row-group start
    std::uint32_t cell = 4;   // bytes per cell offset
    std::uint64_t starts = 0; // row-group starts written
    std::uint64_t offsets = 0; // cell offsets written: Y
    std::uint64_t size = 0;   // X, the layout data's bytes
};

// The cell-layout records being written and the open one.
class LayoutRecords {
public:
    LayoutRecords(st::Store& store, std::uint16_t next_number) : store_(store) { stream_.expected = next_number; }
    // Any early return on failure ends here, so an open record is handed back to the store
    // unsealed. After a successful seal nothing is open and this does nothing.
    ~LayoutRecords() { abandon(); }
    LayoutRecords(const LayoutRecords&) = delete;
    LayoutRecords& operator=(const LayoutRecords&) = delete;

    [[nodiscard]] bool is_open() const { return stream_.current.has_value(); }
    [[nodiscard]] std::uint32_t fill() const { return stream_.position; }
    // Needs an open record, as the optional is read without a check.
    [[nodiscard]] std::uint16_t open_number() const { return stream_.current->number; }
    [[nodiscard]] std::uint16_t next_number() const { return stream_.expected; }

    // Opens the next record, of `size` bytes; its fill is 4.
    [[nodiscard]] qf::ConvResult<void> open(std::uint64_t size) {
        if (size > 0xFFFFFFFFu) return qf::fail_code(qf::E_FAIL_STATE);
        auto opened = st::open_new_record(store_, stream_, static_cast<std::uint32_t>(size));
        if (!opened) stream_.position = 0;
        return opened;
    }

    // Makes the open record `length` bytes long.
    [[nodiscard]] qf::ConvResult<void> grow(std::uint64_t length) {
        if (length > 0xFFFFFFFFu) return qf::fail_code(qf::E_FAIL_STATE);
        if (auto reserved = store_.reserve(*stream_.current, static_cast<std::uint32_t>(length)); !reserved) {
            return qf::fail_code(qf::E_FAIL_STATE);
        }
        // The length changes only once the store has reserved the room, since `put` compares the
        // fill with it.
        stream_.current->length = static_cast<std::uint32_t>(length);
        return {};
    }

    // Writes at the fill and advances it.
    [[nodiscard]] qf::ConvResult<void> put(qf::ByteView bytes) {
        if (stream_.position > stream_.current->length) return qf::fail_code(qf::E_PAST_END);
        if (auto written = store_.write_at(*stream_.current, stream_.position, bytes); !written) {
            return qf::fail_code(qf::E_FAIL_STATE);
        }
        stream_.position += static_cast<std::uint32_t>(bytes.size());
        return {};
    }

    // Seals the open record at its fill and closes it, if one is open.
    [[nodiscard]] qf::ConvResult<void> seal() {
        if (!is_open()) return {};
        if (auto sealed = store_.seal(*stream_.current, qf::RecordKind::CELL_LAYOUT, stream_.position); !sealed) {
            return qf::fail_code(qf::E_FAIL_STATE);
        }
        store_.close(std::move(*stream_.current));
        // Clearing the stream's record makes `is_open` false, which is what makes the write loops
        // open the next record.
        stream_.current.reset();
        stream_.position = 0;
        return {};
    }

    // Closes the open record unsealed.
    void abandon() {
        if (!is_open()) return;
        store_.close(std::move(*stream_.current));
        stream_.current.reset();
        stream_.position = 0;
    }

    [[nodiscard]] const std::vector<std::uint16_t>& created() const { return stream_.created; }

private:
    st::Store& store_;
    st::WriterStream stream_;
};

// Writes one instance's layout data and fills its layout fields.
class InstanceWriter {
public:
    InstanceWriter(LayoutRecords& records, qf::ByteView cell_starts) : records_(records), cell_starts_(cell_starts) {}

    [[nodiscard]] qf::ConvResult<void> write(InstanceRecord& instance) {
        const std::uint32_t groups = qf::get_u32le(instance, INSTANCE_GROUPS);
        // Runs before any field is changed, so an instance whose cell starts are too short is left
        // untouched.
        if (auto found = find_groups(qf::get_u32le(instance, INSTANCE_CELL_STARTS), groups); !found) return found;
        const bool skip_first = qf::get_u32le(instance, INSTANCE_A) == qf::get_u32le(instance, INSTANCE_B);
        const std::uint32_t start = qf::get_u32le(instance, INSTANCE_START);
        const Widths w = widths(instance, groups, skip_first, start);

        const bool own = w.size > LAYOUT_RECORD_DATA;
        std::uint8_t flags = w.flags;
        std::uint64_t start_limit = 0, cell_limit = 0;
        if (own) {
            // Without this the loops below would find the shared record open and append this
            // instance's values to it instead of starting at a new record.
            if (auto sealed = records_.seal(); !sealed) return sealed;
            // Each limit is 0x4000 bytes of values: 8192 of 2 bytes or 4096 of 4, and for cells
            // also 16384 of 1 byte.
            start_limit = w.start == 2 ? 8192 : 4096;
            cell_limit = w.cell == 1 ? 16384 : w.cell == 2 ? 8192 : 4096;
            // The record numbers are worked out before the records exist, which relies on the
            // store handing out consecutive numbers. With 10000 two-byte starts and a next number
            // of 7, the starts take 2 records, 7 and 8, and the cell offsets begin at record 9.
            const std::uint16_t first = records_.next_number();
            const auto start_records = static_cast<std::uint16_t>(ceil_div(w.starts, start_limit));
            qf::set_u16le(instance, INSTANCE_RECORD, first);
            qf::set_u16le(instance, INSTANCE_OFFSET, start_records);
            qf::set_u16le(instance, INSTANCE_CELL_RECORD, static_cast<std::uint16_t>(first + start_records));
            qf::set_u16le(instance, INSTANCE_CELL_COUNT, static_cast<std::uint16_t>(ceil_div(w.offsets, cell_limit)));
            flags |= LAYOUT_OWN_RECORDS;
        } else {
            // The fill includes the record's first 4 bytes, so data of exactly 0x4000 bytes never
            // joins an open record. It gets a new one, 0x4004 bytes long, and still counts as
            // shared.
            if (!records_.is_open() || records_.fill() + w.size > LAYOUT_RECORD_DATA) {
                if (auto sealed = records_.seal(); !sealed) return sealed;
                if (auto opened = records_.open(even(w.size) + 4); !opened) return opened;
            } else if (auto grown = records_.grow(records_.fill() + even(w.size)); !grown) {
                return grown;
            }
            // The offset is taken before any value is written, so it marks where this instance's
            // data begin. The two cell record fields are not touched here, and `is_wide` later
            // reads whatever they hold.
            qf::set_u16le(instance, INSTANCE_RECORD, records_.open_number());
            qf::set_u16le(instance, INSTANCE_OFFSET, static_cast<std::uint16_t>(records_.fill()));
        }

        // The row-group starts.
        std::uint64_t in_record = 0, limit = start_limit;
        std::uint64_t left = w.starts;
        // Skips the first group exactly when `widths` left it out of the count; the two must agree
        // or the reserved size and record counts no longer match what is written.
        for (std::size_t k = skip_first ? 1 : 0; k < groups_.size(); ++k) {
            // Only an instance with its own records can arrive here with none open, because the
            // shared branch above has opened or grown one.
            if (!records_.is_open()) {
                // Sized by what is left, so the last record is filled exactly and sealed below:
                // 10000 two-byte starts go as 8192 and then 1808. The cell offsets therefore begin
                // in a new record, as the cell record field says.
                limit = std::min(left, start_limit);
                if (auto opened = records_.open(limit * w.start + 4); !opened) return opened;
                in_record = 0;
            }
            const std::uint32_t first = qf::get_u32le(cell_starts_, groups_[k].at);
            if (auto put = put_value(w.start == 2 ? first - start : first, w.start); !put) return put;
            --left;
            if (own && ++in_record == limit) {
                if (auto sealed = records_.seal(); !sealed) return sealed;
            }
        }

        // The cell offsets.
        for (const GroupStarts& group : groups_) {
            const std::uint32_t first = qf::get_u32le(cell_starts_, group.at);
            // Counts from 1 because a group's first cell begins where the group does. It is the
            // base the other cells are measured from.
            for (std::uint32_t c = 1; c < group.count; ++c) {
                if (!records_.is_open()) {
                    limit = std::min(w.offsets, cell_limit);
                    if (auto opened = records_.open(limit * w.cell + 4); !opened) return opened;
                    in_record = 0;
                }
                const std::uint32_t cell = qf::get_u32le(cell_starts_, group.at + 4 * std::size_t{c});
                // Four-byte values are the cells' full starts; only the narrower widths hold
                // distances from the group's first cell.
                if (auto put = put_value(w.cell == 4 ? cell : cell - first, w.cell); !put) return put;
                if (own && ++in_record == limit) {
                    if (auto sealed = records_.seal(); !sealed) return sealed;
                }
            }
        }

        // Only one-byte cell offsets can leave the fill odd. The padding byte keeps the next
        // instance's offset even and uses up the byte that `even` reserved.
        if (records_.is_open() && records_.fill() % 2 != 0) {
            if (auto padded = records_.put(std::array<std::uint8_t, 1>{0}); !padded) return padded;
        }
        // Set last, so an instance that fails part way keeps its old flags even though its record
        // fields may already have changed.
        instance[INSTANCE_FLAGS] = flags;
        return {};
    }

private:
    // Finds the instance's row groups in the cell starts from `at`.
    [[nodiscard]] qf::ConvResult<void> find_groups(std::size_t at, std::uint32_t count) {
        // The list is reused from one instance to the next, so it must be emptied first.
        groups_.clear();
        for (std::uint32_t k = 0; k < count; ++k) {
            const auto head = qf::slice(cell_starts_, at, 2);
            if (!head) return qf::fail_code(E_STATE);
            const std::uint16_t cells = qf::get_u16le(*head, 0);
            // A group without cells is refused because the write loops read a first cell start for
            // every group.
            if (cells == 0 || !qf::slice(cell_starts_, at + 2, 4 * std::size_t{cells})) return qf::fail_code(E_STATE);
            groups_.push_back({cells, at + 2});
            // Steps over the count and the 4-byte starts: a group of 3 cells takes 14 bytes.
            at += 2 + 4 * std::size_t{cells};
        }
        return {};
    }

    [[nodiscard]] Widths widths(const InstanceRecord& instance, std::uint32_t groups, bool skip_first,
                                std::uint32_t start) const {
        Widths w;
        // One field decides the width for all the starts, without a scan of the groups. A
        // difference of 0xFFFF still takes 2 bytes, 0x10000 takes 4.
        if (qf::get_u32le(instance, INSTANCE_FIRST_STARTS) - start < 0x10000) {
            w.start = 2;
            w.flags |= LAYOUT_STARTS_16;
        }
        w.starts = groups == 0 ? 0 : groups - (skip_first ? 1u : 0u);
        // Each group's first cell needs no offset, so 10 cells in 3 groups give 7 offsets.
        w.offsets = static_cast<std::uint32_t>(qf::get_u32le(instance, INSTANCE_CELLS) - groups);
        const std::uint32_t distance = qf::get_u32le(instance, INSTANCE_DISTANCE);
        std::uint64_t cells_size = 0;
        // A distance of 255 fits one byte and 256 needs two. From 0x10000 on the width stays 4 and
        // no cell flag is set.
        if (distance < 0x100) {
            w.cell = 1;
            w.flags |= LAYOUT_CELLS_8;
            cells_size = even(w.offsets);
        } else if (distance < 0x10000) {
            w.cell = 2;
            w.flags |= LAYOUT_CELLS_16;
            cells_size = 2 * w.offsets;
        } else {
            cells_size = 4 * w.offsets;
        }
        // With 3 groups, the first skipped, 16-bit starts and 7 one-byte offsets this is 2 x 2 + 8
        // = 12, the padding byte included.
        w.size = w.starts * w.start + cells_size;
        return w;
    }

    // Writes the value big-endian in `width` bytes.
    [[nodiscard]] qf::ConvResult<void> put_value(std::uint32_t value, std::uint32_t width) {
        std::array<std::uint8_t, 4> bytes{};
        // Takes the highest kept byte first: 0x1234 in 2 bytes gives 12 34. Bits above the width
        // are dropped without a check, so the width must already suit the value.
        for (std::uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
        return records_.put(qf::ByteView(bytes).first(width));
    }

    LayoutRecords& records_;
    qf::ByteView cell_starts_;
    std::vector<GroupStarts> groups_;
};

// An entry is wide when something does not fit its 6 bytes: a layout number above 255, a layout
// kind, or cell records of its own.
[[nodiscard]] bool is_wide(const InstanceRecord& instance) {
    return qf::get_u16le(instance, INSTANCE_NUMBER) > 255 || instance[INSTANCE_KIND] != 0 ||
           qf::get_u16le(instance, INSTANCE_CELL_RECORD) != 0 || qf::get_u16le(instance, INSTANCE_CELL_COUNT) != 0;
}

}  // namespace

std::vector<qf::SealedRecord> table_instance_records(std::span<const InstanceRecord> instances) {
    std::vector<qf::SealedRecord> out;
    out.reserve(ceil_div(instances.size(), INSTANCES_PER_RECORD));
    qf::Bytes payload;
    // 513 instances give two records, covering 0 to 511 and 512 to 512; no instances give none.
    for (std::size_t first = 0; first < instances.size(); first += INSTANCES_PER_RECORD) {
        const auto piece = instances.subspan(first, std::min(INSTANCES_PER_RECORD, instances.size() - first));
        payload = {0x06, 0x01};
        qf::put_u16be(payload, static_cast<std::uint16_t>(first));
        qf::put_u16be(payload, static_cast<std::uint16_t>(first + piece.size() - 1));
        // Counts the 6-byte entries only; the wide parts that follow are not included.
        qf::put_u16be(payload, static_cast<std::uint16_t>(6 * piece.size()));
        for (const InstanceRecord& instance : piece) {
            // The wide flag goes into the payload alone and the instance's own flags byte stays as
            // it was.
            payload.push_back(static_cast<std::uint8_t>(instance[INSTANCE_FLAGS] | (is_wide(instance) ? LAYOUT_WIDE : 0)));
            payload.push_back(instance[INSTANCE_NUMBER]);
            qf::put_u16be(payload, qf::get_u16le(instance, INSTANCE_RECORD));
            qf::put_u16be(payload, qf::get_u16le(instance, INSTANCE_OFFSET));
        }
        // Wide parts follow in instance order without an index, so the wide flags in the entries
        // above are what tie each part to its instance. Both loops must use the same test.
        for (const InstanceRecord& instance : piece) {
            if (!is_wide(instance)) continue;
            payload.push_back(instance[INSTANCE_KIND]);
            payload.push_back(instance[INSTANCE_NUMBER + 1]);
            qf::put_u16be(payload, qf::get_u16le(instance, INSTANCE_CELL_RECORD));
            qf::put_u16be(payload, qf::get_u16le(instance, INSTANCE_CELL_COUNT));
        }
        out.push_back(qf::seal_record(qf::RecordKind::TYPED_TABLE, payload));
    }
    return out;
}

qf::ConvResult<sdoc::CellLayoutRecords> CellLayouts::write(st::Store& store, std::uint16_t next_number) {
    sdoc::CellLayoutRecords out;
    {
        LayoutRecords records(store, next_number);
        InstanceWriter writer(records, cell_starts_);
        // Iterates by reference because the writer fills the layout fields in the stored
        // instances.
        for (InstanceRecord& instance : instances_) {
            if (auto written = writer.write(instance); !written) return tl::unexpected(std::move(written.error()));
        }
        // The last shared record is still open after the loop and must be sealed before its bytes
        // are collected below.
        if (auto sealed = records.seal(); !sealed) return tl::unexpected(std::move(sealed.error()));
        out.cell_layouts.reserve(records.created().size());
        for (const std::uint16_t number : records.created()) out.cell_layouts.push_back(store.record_bytes(number));
    }
    out.table_instances = table_instance_records(instances_);
    return out;
}

}  // namespace quorbel::css::cells
