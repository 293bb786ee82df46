#include "css/cells/groups.hpp"

#include <algorithm>
#include <array>
#include <memory>

namespace quorbel::css::cells {

namespace qf = quorbel_format;
using builder::NONE;
using builder::ParagraphFormat;

namespace {

constexpr std::uint32_t E_RANGE = 0x80000000u;
constexpr std::uint32_t E_LIMIT = 0xFFFFFFFEu;
constexpr std::uint32_t E_STATE = 0xFFFFFFFFu;

// Output levels and input depths the pass follows.
constexpr std::uint32_t LEVELS = 256;

// The paragraph format bytes the pass reads: margin pairs 1 and 3, padding pairs 1 and 3,
// border widths and styles of sides 1 and 3, the property flags and the second colour.
constexpr std::size_t FLAGS = 12;
constexpr std::uint8_t SECOND_COLOUR_GIVEN = 0x02;
constexpr std::size_t SECOND_COLOUR = 56;

// A level's frame: format bytes 12 to 59 of the group last kept there.
constexpr std::size_t FRAME_FIRST = FLAGS;
using Frame = std::array<std::uint8_t, 60 - FRAME_FIRST>;

struct Level {
    Frame frame{};
    std::uint32_t handle = NONE;  // the entry last kept at the level under the open parent
    std::uint32_t end = 0;        // that entry's end
    std::uint32_t count = 0;      // entries kept at the level
};

// Per input depth.
constexpr std::uint8_t PRODUCED_NOTHING = 1;
constexpr std::uint8_t LAST_SIBLING = 2;

// The working tables, allocated once per pass.
struct Tables {
    std::array<Level, LEVELS> levels{};
    std::array<std::uint8_t, LEVELS> depth_flags{};
};

bool second_colour_given(std::uint8_t flags) { return (flags & SECOND_COLOUR_GIVEN) != 0; }

bool same_second_colour(const Frame& frame, const ParagraphFormat& f) {
    return std::equal(f.begin() + SECOND_COLOUR, f.begin() + SECOND_COLOUR + 3,
                      frame.begin() + (SECOND_COLOUR - FRAME_FIRST));
}

// Margins, padding or a border of side 1 or 3 keep a group whatever its colours.
bool draws_frame(const ParagraphFormat& f) {
    return f[16] != 0 || f[17] != 0 || f[20] != 0 || f[21] != 0  // margin pairs 1 and 3
           || (f[32] != 0 && f[48] != 0)                         // border side 1: width and style
           || f[24] != 0 || f[25] != 0 || f[28] != 0 || f[29] != 0  // padding pairs 1 and 3
           || (f[34] != 0 && f[50] != 0);                        // border side 3
}

enum class Outcome { Nothing, Keep, Merge };

// The decision for a group that is not kept always, at output level `level` (below 256).
Outcome decide(const ParagraphFormat& f, const Tables& t, std::uint32_t level, std::uint32_t start) {
    if (draws_frame(f)) return Outcome::Keep;
    if (!second_colour_given(f[FLAGS])) return Outcome::Nothing;
    if (level > 0) {
        const Frame& enclosing = t.levels[level - 1].frame;
        if (second_colour_given(enclosing[0]) && same_second_colour(enclosing, f)) return Outcome::Nothing;
    }
    const Level& here = t.levels[level];
    if (here.handle == NONE || here.end != start) return Outcome::Keep;
    if (!second_colour_given(here.frame[0]) || !same_second_colour(here.frame, f)) return Outcome::Keep;
    return Outcome::Merge;
}

// The entry a handle names, or none.
GroupEntry* entry_at(std::vector<GroupEntry>& entries, std::uint32_t handle) {
    if (handle % builder::GROUP_SIZE != 0 || handle / builder::GROUP_SIZE >= entries.size()) return nullptr;
    return &entries[handle / builder::GROUP_SIZE];
}

}  // namespace

qf::ConvResult<void> group_pass(const builder::DocumentBuilder& builder, WriterState& state) {
    static constexpr ParagraphFormat NO_FORMAT{};
    const auto& formats = builder.paragraph_formats.records;
    // The bytes of a group's format: all zero for NONE.
    auto format_of = [&](std::uint32_t index) -> const ParagraphFormat* {
        if (index == NONE) return &NO_FORMAT;
        return index < formats.size() ? &formats[index] : nullptr;
    };

    const auto tables = std::make_unique<Tables>();
    Tables& t = *tables;
    std::vector<GroupEntry>& out = state.groups;
    out.reserve(out.size() + builder.groups.records.size());  // at most one entry per group
    std::uint32_t depth = 0;       // the depth the next group must have
    std::uint32_t level = 0;       // open kept groups: the output level of the next one
    std::uint16_t empty_open = 0;  // open groups that produced nothing

    for (const builder::GroupRecord& g : builder.groups.records) {
        if (g.depth != depth) return qf::fail_code(E_RANGE);
        if (depth >= LEVELS) return qf::fail_code(E_LIMIT);

        bool produced = false;
        if (g.start != g.end) {
            const bool keep_always = (g.kind & builder::GROUP_KEEP_ALWAYS) != 0;
            if (!keep_always && level >= LEVELS) return qf::fail_code(E_LIMIT);
            const ParagraphFormat* f = format_of(g.paragraph);
            if (f == nullptr) return qf::fail_code(E_LIMIT);
            const Outcome outcome = keep_always ? Outcome::Keep : decide(*f, t, level, g.start);

            if (outcome == Outcome::Merge) {
                // The entry before it at this level grows to its end; the level counts as
                // opened so that its children sit below that entry.
                Level& here = t.levels[level];
                GroupEntry* entry = entry_at(out, here.handle);
                if (entry == nullptr) return qf::fail_code(E_STATE);
                entry->end = g.end;
                here.end = g.end;
                ++level;
                produced = true;
            } else if (outcome == Outcome::Keep) {
                if (depth - empty_open != level || level >= LEVELS) return qf::fail_code(E_RANGE);
                Level& here = t.levels[level];
                std::copy(f->begin() + FRAME_FIRST, f->end(), here.frame.begin());

                if (out.size() >= NONE / builder::GROUP_SIZE) return qf::fail_code(E_STATE);
                const auto handle = static_cast<std::uint32_t>(out.size() * builder::GROUP_SIZE);
                if (here.handle != NONE) {
                    GroupEntry* sibling = entry_at(out, here.handle);
                    if (sibling == nullptr) return qf::fail_code(E_STATE);
                    sibling->next = handle;
                } else if (level > 0) {
                    GroupEntry* parent = entry_at(out, t.levels[level - 1].handle);
                    if (parent == nullptr) return qf::fail_code(E_STATE);
                    parent->level |= GROUP_HAS_KEPT_CHILD;
                }

                out.push_back({NONE, level, g.start, g.end, g.paragraph});
                here.handle = handle;
                here.end = g.end;
                ++here.count;

                ++level;
                state.group_stats.levels = std::max(state.group_stats.levels, level);
                ++state.group_stats.groups;
                if (level < LEVELS) t.levels[level].handle = NONE;  // the new entry has no child yet

                if (g.paragraph >= formats.size()) return qf::fail_code(E_RANGE);
                if (g.paragraph >= state.paragraph_uses.size()) return qf::fail_code(E_STATE);
                ++state.paragraph_uses[g.paragraph].uses;
                produced = true;
            }
        }

        t.depth_flags[depth] = produced ? 0 : PRODUCED_NOTHING;
        if (g.next == NONE) t.depth_flags[depth] |= LAST_SIBLING;

        if (g.kind & builder::GROUP_HAS_CHILDREN) {
            if (!produced) ++empty_open;
            ++depth;
            continue;
        }
        if (produced) --level;
        if (g.next != NONE) continue;
        while (depth > 0) {  // the last child closes its parents, up to one that has a next sibling
            const std::uint8_t parent = t.depth_flags[depth - 1];
            if (parent & PRODUCED_NOTHING) {
                --empty_open;
            } else {
                --level;
            }
            --depth;
            if (!(parent & LAST_SIBLING)) break;
        }
    }

    state.group_stats.level = level;
    for (const Level& l : t.levels) state.group_stats.widest_level = std::max(state.group_stats.widest_level, l.count);
    return {};
}

}  // namespace quorbel::css::cells
