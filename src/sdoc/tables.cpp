#include "sdoc/tables.hpp"

#include <algorithm>
#include <iterator>

#include "quorbel_format/internal_error.hpp"

namespace quorbel::sdoc {

namespace qf = quorbel_format;
namespace st = quorbel_format::store;

namespace {

constexpr std::uint32_t HEADER_AT = 4;
constexpr std::uint32_t KEYS_AT = 20;
constexpr std::uint32_t TRACE_RECORD_SIZE = 0x4000;

std::size_t padding_of(std::size_t n) { return (4 - n % 4) % 4; }

void require_keys(std::span<const std::uint32_t> keys) {
    if (keys.empty()) qf::internal_error("a table record has at least one key");
}

// The coded key differences, unpadded.
CodedValues key_differences(std::span<const std::uint32_t> keys) {
    std::vector<std::uint32_t> diffs;
    diffs.reserve(keys.size() - 1);
    for (std::size_t i = 1; i < keys.size(); ++i) diffs.push_back(keys[i] - keys[i - 1] - 1);
    return coded_values(diffs);
}

std::uint32_t column_offset_of(const CodedValues& diffs) {
    return qf::narrow<std::uint32_t>(KEYS_AT + diffs.bytes.size() + padding_of(diffs.bytes.size()));
}

TableHeader make_header(std::uint8_t mode, std::uint8_t codings, std::uint8_t second_class,
                        std::uint32_t column_offset, std::span<const std::uint32_t> keys, std::uint32_t end_key) {
    Bytes h;
    h.reserve(16);
    qf::put_u8(h, 16);
    qf::put_u8(h, mode);
    qf::put_u8(h, codings);
    qf::put_u8(h, second_class);
    qf::put_u16be(h, qf::narrow<std::uint16_t>(column_offset));
    qf::put_u16be(h, qf::narrow<std::uint16_t>(keys.size()));
    qf::put_u32be(h, keys.front());
    qf::put_u32be(h, end_key);
    TableHeader out{};
    std::copy(h.begin(), h.end(), out.begin());
    return out;
}

std::uint8_t column_codings(std::uint8_t width_class, ColumnPosition position) {
    return static_cast<std::uint8_t>(width_class << (position == ColumnPosition::A ? 2 : 4));
}

void write_padding(Trace& trace, std::uint8_t slot, std::size_t unpadded, std::uint32_t offset) {
    if (const std::size_t pad = padding_of(unpadded); pad > 0) st::append_write(trace, Bytes(pad, 0), offset, slot);
}

void seal_and_close(Trace& trace, std::uint8_t slot, std::uint32_t length) {
    trace.emplace_back(st::Seal{slot, qf::RecordKind::TABLE, length});
    trace.emplace_back(st::Close{slot});
}

std::uint32_t two_column_end(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> first_column) {
    if (first_column.empty()) qf::internal_error("a two-column record has a first column");
    return keys.back() + first_column.back();
}

}  // namespace

CodedValues coded_values(std::span<const std::uint32_t> values) {
    CodedValues out;
    if (values.empty()) return out;
    std::uint32_t max = 0;
    std::size_t above_127 = 0;
    std::size_t wide = 0;
    for (const std::uint32_t v : values) {
        max = std::max(max, v);
        if (v > 127) ++above_127;
        if (v >= 0x8000) ++wide;
    }
    Bytes& b = out.bytes;
    if (max < 255) {
        out.width_class = 0;
        b.reserve(values.size());
        for (const std::uint32_t v : values) b.push_back(static_cast<std::uint8_t>(v));
    } else if (max < 0xFFFF && 4 * above_127 < values.size() && wide == 0) {
        out.width_class = 1;
        b.reserve(values.size() + above_127);
        for (const std::uint32_t v : values) {
            b.push_back(static_cast<std::uint8_t>(v < 128 ? v : ((v & 0x7F) | 0x80)));
        }
        for (const std::uint32_t v : values) {
            if (v >= 128) b.push_back(static_cast<std::uint8_t>(v >> 7));
        }
    } else if (max < 0xFFFF) {
        out.width_class = 2;
        b.reserve(2 * values.size());
        for (const std::uint32_t v : values) qf::put_u16be(b, static_cast<std::uint16_t>(v));
    } else {
        // Bit 31 of a value does not survive: the extension word holds bits 15 to 30.
        out.width_class = 3;
        b.reserve(2 * (values.size() + wide));
        for (const std::uint32_t v : values) {
            qf::put_u16be(b, static_cast<std::uint16_t>(v < 0x8000 ? v : ((v & 0x7FFF) | 0x8000)));
        }
        for (const std::uint32_t v : values) {
            if (v >= 0x8000) qf::put_u16be(b, static_cast<std::uint16_t>(v >> 15));
        }
    }
    return out;
}

SealedRecord table_record(std::uint8_t mode, std::span<const std::uint32_t> keys, std::uint32_t end_key,
                          const TableColumns& columns) {
    require_keys(keys);
    const CodedValues diffs = key_differences(keys);
    const std::uint32_t column_offset = column_offset_of(diffs);

    std::uint8_t codings = diffs.width_class;
    std::uint8_t second_class = 0;
    Bytes block;
    if (const auto* one = std::get_if<OneColumn>(&columns)) {
        CodedValues column = coded_values(one->values);
        codings |= column_codings(column.width_class, one->position);
        block = std::move(column.bytes);
    } else {
        const auto two_block = [&](std::uint8_t form, std::span<const std::uint32_t> first) {
            const CodedValues coded = coded_values(first);
            codings |= column_codings(coded.width_class, ColumnPosition::A);
            const std::size_t second_offset = 4 + coded.bytes.size() + padding_of(coded.bytes.size());
            qf::put_u8(block, 4);
            qf::put_u8(block, form);
            qf::put_u16be(block, qf::narrow<std::uint16_t>(second_offset));
            qf::put_bytes(block, coded.bytes);
            block.resize(second_offset, 0);
        };
        if (const auto* two = std::get_if<TwoColumns>(&columns)) {
            two_block(two->form, two->first);
            const CodedValues second = coded_values(two->second);
            second_class = second.width_class;
            qf::put_bytes(block, second.bytes);
        } else {
            const auto& raw = std::get<RawSecondColumn>(columns);
            two_block(raw.form, raw.first);
            qf::put_bytes(block, raw.second);
        }
    }

    const TableHeader header = make_header(mode, codings, second_class, column_offset, keys, end_key);
    SealedRecord out;
    out.reserve(column_offset + block.size());
    out.resize(qf::SEAL_SIZE);
    qf::put_bytes(out, header);
    qf::put_bytes(out, diffs.bytes);
    out.resize(column_offset, 0);
    qf::put_bytes(out, block);
    qf::seal_in_place(qf::RecordKind::TABLE, out);
    return out;
}

TraceHead table_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t mode, std::span<const std::uint32_t> keys,
                             std::uint32_t end_key) {
    require_keys(keys);
    const CodedValues diffs = key_differences(keys);
    const std::uint32_t column_offset = column_offset_of(diffs);
    trace.emplace_back(st::CreateOpen{TRACE_RECORD_SIZE, slot});
    trace.emplace_back(st::Zero{0, KEYS_AT, slot});
    if (!diffs.bytes.empty()) st::append_write(trace, diffs.bytes, KEYS_AT, slot);
    write_padding(trace, slot, diffs.bytes.size(), qf::narrow<std::uint32_t>(KEYS_AT + diffs.bytes.size()));
    TraceHead head{make_header(mode, diffs.width_class, 0, column_offset, keys, end_key), column_offset};
    st::append_write(trace, head.header, HEADER_AT, slot);
    return head;
}

TwoColumnHead two_column_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form,
                               std::span<const std::uint32_t> keys, std::span<const std::uint32_t> first_column) {
    const std::uint32_t end_key = two_column_end(keys, first_column);
    const TraceHead keyed = table_record_trace(trace, slot, TWO_COLUMN_MODE, keys, end_key);
    const std::uint32_t at = keyed.column_offset;
    const CodedValues first = coded_values(first_column);

    st::append_write(trace, std::array<std::uint8_t, 4>{4, column_form, 0, 0}, at, slot);
    if (!first.bytes.empty()) st::append_write(trace, first.bytes, at + 4, slot);
    TwoColumnHead head{keyed.header, at, 0};
    head.header[2] = static_cast<std::uint8_t>(head.header[2] | column_codings(first.width_class, ColumnPosition::A));
    st::append_write(trace, head.header, HEADER_AT, slot);
    write_padding(trace, slot, first.bytes.size(), qf::narrow<std::uint32_t>(at + 4 + first.bytes.size()));
    const std::size_t second_offset = 4 + first.bytes.size() + padding_of(first.bytes.size());
    Bytes block_head{4, column_form};
    qf::put_u16be(block_head, qf::narrow<std::uint16_t>(second_offset));
    st::append_write(trace, block_head, at, slot);
    head.second_offset = qf::narrow<std::uint32_t>(at + second_offset);
    return head;
}

void one_column_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t mode, std::span<const std::uint32_t> keys,
                             std::uint32_t end_key, std::span<const std::uint32_t> values, ColumnPosition position) {
    TraceHead head = table_record_trace(trace, slot, mode, keys, end_key);
    const CodedValues column = coded_values(values);
    if (!column.bytes.empty()) st::append_write(trace, column.bytes, head.column_offset, slot);
    head.header[2] = static_cast<std::uint8_t>(head.header[2] | column_codings(column.width_class, position));
    st::append_write(trace, head.header, HEADER_AT, slot);
    seal_and_close(trace, slot, qf::narrow<std::uint32_t>(head.column_offset + column.bytes.size()));
}

void two_column_record_trace(Trace& trace, std::uint8_t slot, std::uint8_t column_form,
                             std::span<const std::uint32_t> keys, std::span<const std::uint32_t> first_column,
                             std::span<const std::uint32_t> second_column) {
    TwoColumnHead head = two_column_trace(trace, slot, column_form, keys, first_column);
    const CodedValues second = coded_values(second_column);
    if (!second.bytes.empty()) st::append_write(trace, second.bytes, head.second_offset, slot);
    head.header[3] = second.width_class;
    st::append_write(trace, head.header, HEADER_AT, slot);
    seal_and_close(trace, slot, qf::narrow<std::uint32_t>(head.second_offset + second.bytes.size()));
}

void append_section(Section& section, std::vector<SealedRecord>&& records, std::vector<Bytes>& document) {
    if (records.empty()) return;
    // Record numbers and counts are 16 bits wide.
    if (section.count == 0) section.first = qf::narrow<std::uint16_t>(document.size());
    section.count = qf::narrow<std::uint16_t>(section.count + records.size());
    document.insert(document.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    records.clear();
}

}  // namespace quorbel::sdoc
