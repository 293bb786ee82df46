#include "conv/out/images.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "conv/imgload.hpp"
#include "conv/out/pages.hpp"
#include "conv/out/urls.hpp"
#include "conv/pix.hpp"

namespace quorbel::conv::out {

namespace qf = quorbel_format;
namespace b = css::builder;

namespace {

constexpr std::string_view SLOT_TEXT = "a builder slot met a case whose code is not established (css/builder)";
constexpr std::string_view REFERENCES = "FUN_10019340";  // reference handling
constexpr std::string_view SIZES = "FUN_10017930";       // the scale and the shrink

// Addresses the offsite test passes over: a data source's.
constexpr std::string_view DATA_SOURCE = "vErazO://DS";
constexpr std::size_t DATA_SOURCE_MIN = 12;

// Loader codes told to the sink.
constexpr std::uint32_t E_NO_FREE_REFERENCE = qf::E_FAIL_STATE;
constexpr std::uint32_t E_STREAM_FULL = qf::E_PAST_END;
constexpr std::uint64_t MAX_STREAM = 0x7FFFFFFF;

// ImageReference::state: bit values 1 and 2 mark an enlarged reference; a primary keeps 1, a
// secondary 2.
constexpr std::uint8_t STATE_ENLARGED = 3;
constexpr std::uint8_t STATE_PRIMARY = 1;
constexpr std::uint8_t STATE_SECONDARY = 2;

[[nodiscard]] std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

// An image the loader gives up, with the code the sink is told.
struct GiveUp {
    std::uint32_t code;
};
template <class T>
using Step = tl::expected<T, std::variant<qf::ConversionError, GiveUp>>;

[[nodiscard]] tl::unexpected<std::variant<qf::ConversionError, GiveUp>> stop(qf::ConversionError error) {
    return tl::unexpected(std::variant<qf::ConversionError, GiveUp>(std::move(error)));
}
[[nodiscard]] tl::unexpected<std::variant<qf::ConversionError, GiveUp>> give_up(std::uint32_t code) {
    return tl::unexpected(std::variant<qf::ConversionError, GiveUp>(GiveUp{code}));
}
// The refusal of `function` that stops the loading.
[[nodiscard]] tl::unexpected<std::variant<qf::ConversionError, GiveUp>> refused(std::string_view function) {
    return stop(qf::PortRefusal{std::string(function), std::string(SLOT_TEXT)});
}
// An allocation that failed gives the image up; any other failure stops the loading, as the
// refusal of `function`.
[[nodiscard]] tl::unexpected<std::variant<qf::ConversionError, GiveUp>> failed(const qf::ConversionError& error,
                                                                               std::string_view function) {
    const auto* code = std::get_if<qf::DllCode>(&error);
    if (code != nullptr && code->code == E_OUT_OF_MEMORY) return give_up(code->code);
    return refused(function);
}

struct Visited {
    std::uint32_t id;
    b::ImageReference reference;
};

// The references of one entry, walked from a cursor shared by all walks: a step visits the
// reference at the cursor (the latest one when the cursor is NONE) and moves the cursor to its
// previous reference.
class Chain {
public:
    Chain(std::vector<b::ImageReference>& references, std::uint32_t latest)
        : references_(references), latest_(latest), cursor_(latest) {}

    [[nodiscard]] Step<Visited> step() {
        const std::uint32_t id = cursor_ == b::NONE ? latest_ : cursor_;
        auto reference = imgload::get_reference(references_, id);
        if (!reference) return refused(REFERENCES);
        cursor_ = reference->previous;
        return Visited{id, std::move(*reference)};
    }
    [[nodiscard]] Step<void> put(const Visited& visited) {
        if (!imgload::set_reference(references_, visited.id, visited.reference)) {
            return refused(REFERENCES);
        }
        return {};
    }
    void restart() { cursor_ = latest_; }
    // The next step visits `id` (the latest reference when it is NONE).
    void resume_at(std::uint32_t id) { cursor_ = id; }

private:
    std::vector<b::ImageReference>& references_;
    std::uint32_t latest_;
    std::uint32_t cursor_;
};

// The first reference within `steps` steps that `wanted` takes, or none.
template <class Wanted>
[[nodiscard]] Step<std::optional<Visited>> find(Chain& chain, std::uint32_t steps, Wanted wanted) {
    for (std::uint32_t i = 0; i < steps; ++i) {
        auto visited = chain.step();
        if (!visited) return tl::unexpected(std::move(visited.error()));
        if (wanted(visited->reference)) return std::optional<Visited>(std::move(*visited));
    }
    return std::optional<Visited>();
}

// The width a version is made at and its scale byte.
struct Target {
    std::uint32_t width;
    std::uint8_t scale;
};

// The display size the reference asks for (never larger than the image), then, under
// ResizeLargeImages, brought within the builder's maximum sides.
[[nodiscard]] Step<Target> target_of(const b::DocumentBuilder& builder, const b::ImageReference& reference,
                                     std::uint32_t image_width, std::uint32_t image_height) {
    std::uint32_t w = image_width;
    std::uint32_t h = image_height;
    if (reference.width != 0 && reference.width < w) {
        h = ceil_div(image_height * reference.width, image_width);
        w = reference.width;
    }
    if (reference.height != 0 && reference.height < h) {
        w = ceil_div(w * reference.height, h);
        h = reference.height;
    }
    if ((builder.image_options & IMAGE_RESIZE_LARGE) == 0) return Target{w, 0};
    std::uint32_t w2 = w;
    std::uint32_t h2 = h;
    if (builder.max_image_width != 0 && builder.max_image_width < w) {
        h2 = ceil_div(h * builder.max_image_width, w);
        w2 = builder.max_image_width;
    }
    if (builder.max_image_height != 0 && builder.max_image_height < h2) {
        w2 = ceil_div(w2 * builder.max_image_height, h2);
        h2 = builder.max_image_height;
    }
    std::uint8_t scale = 0;
    if (w2 < w || h2 < h) {
        const std::uint32_t part = w2 > h2 ? w2 : h2;
        const std::uint32_t whole = w2 > h2 ? w : h;
        if (whole == 0) return refused(SIZES);
        scale = static_cast<std::uint8_t>(part * 256 / whole);  // its low 8 bits
    }
    return Target{w2, scale};
}

// Paints the pixels of the colour key in `colour`, for a colour image with a key.
void paint_key(PixelImage& image, const std::array<std::uint8_t, 3>& colour) {
    if (image.planes.size() != 3 || (image.flags & PIXEL_COLOUR) == 0 || (image.marks & MARK_COLOUR_KEY) == 0 ||
        image.sample_count == 0) {
        return;
    }
    auto& r = image.planes[0];
    auto& g = image.planes[1];
    auto& bl = image.planes[2];
    const std::size_t n = std::min({std::size_t{image.sample_count}, r.size(), g.size(), bl.size()});
    const auto& key = image.colour_key;
    for (std::size_t i = 0; i < n; ++i) {
        if (r[i] == key[0] && g[i] == key[1] && bl[i] == key[2]) {
            r[i] = colour[0];
            g[i] = colour[1];
            bl[i] = colour[2];
        }
    }
}

// Appends the version to the stream: header, fixed body, then each plane row by row (width
// samples a row, the stride's padding left out). Answers its offset.
[[nodiscard]] Step<std::uint32_t> append_version(b::ImageState& images, std::uint32_t entry, std::uint32_t flags,
                                                 std::uint8_t scale, const PixelImage& image) {
    const auto planes = qf::narrow<std::uint32_t>(image.planes.size());
    const std::uint64_t samples = std::uint64_t{image.width} * image.height * planes;
    const std::uint64_t start = images.stream_end;
    const std::uint64_t end = start + b::IMAGE_STREAM_RECORD_FIXED + samples;
    if (end > MAX_STREAM) return give_up(E_STREAM_FULL);
    try {
        images.stream.resize(static_cast<std::size_t>(end));
    } catch (const std::bad_alloc&) {
        return give_up(E_OUT_OF_MEMORY);
    }
    const auto record = std::span<std::uint8_t>(images.stream).subspan(static_cast<std::size_t>(start));
    const std::uint32_t key = std::uint32_t{image.colour_key[0]} << 16 | std::uint32_t{image.colour_key[1]} << 8 |
                              image.colour_key[2];
    b::put_image_stream_record(
        record.first<b::IMAGE_STREAM_RECORD_FIXED>(),
        {{entry, flags, qf::narrow<std::uint32_t>(b::IMAGE_STREAM_BODY_FIXED + samples), scale},
         {0, image.width, image.height, planes, image.marks, key}});
    std::size_t at = b::IMAGE_STREAM_RECORD_FIXED;
    for (const qf::Bytes& plane : image.planes) {
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const auto row = qf::slice(plane, std::size_t{y} * image.stride, image.width);
            if (!row) qf::internal_error("an image row past its plane");
            std::copy(row->begin(), row->end(), record.begin() + static_cast<std::ptrdiff_t>(at));
            at += image.width;
        }
    }
    images.stream_end = static_cast<std::uint32_t>(end);
    ++images.stream_count;
    return static_cast<std::uint32_t>(start);
}

// Makes the versions of one decoded image for the references of entry `index` that wait for
// one; answers with the entry's pending count at 0, or gives the image up.
[[nodiscard]] Step<void> load_versions(b::DocumentBuilder& builder, std::uint32_t index, PixelImage decoded) {
    b::ImageEntry& entry = builder.images.entries[index];
    const std::uint32_t image_width = decoded.width;
    const std::uint32_t image_height = decoded.height;
    const std::uint32_t count = entry.reference_count;
    std::uint32_t pending = entry.pending_references;
    Chain chain(builder.images.references, entry.latest_reference);
    const auto asks_more = [&](const b::ImageReference& r) { return r.width > image_width || r.height > image_height; };

    while (pending != 0) {
        auto found = find(chain, count, [](const b::ImageReference& r) { return r.image_record == b::NONE; });
        if (!found) return tl::unexpected(std::move(found.error()));
        if (!*found) return give_up(E_NO_FREE_REFERENCE);
        Visited current = std::move(**found);
        const b::ImageReference& ref = current.reference;

        // Every version starts from the decoded pixels: the last one may take them.
        PixelImage working;
        if (pending == 1) {
            working = std::move(decoded);
        } else {
            auto copy = pix::copy_image(decoded);
            if (!copy) return failed(copy.error(), "FUN_10087110");
            working = std::move(*copy);
        }

        const auto target = target_of(builder, ref, image_width, image_height);
        if (!target) return tl::unexpected(std::move(target.error()));
        if ((ref.flags & b::IMAGE_BACKGROUND) != 0) paint_key(working, ref.colour);
        if (target->width != 0 && target->width < image_width) {
            if (auto shrunk = shrink(working, target->width); !shrunk) return failed(shrunk.error(), SIZES);
        }
        const auto offset = append_version(builder.images, index, ref.flags, target->scale, working);
        if (!offset) return tl::unexpected(std::move(offset.error()));

        const bool natural = target->width == image_width || target->width == 0;
        std::uint32_t enlarged = 0;
        current.reference.image_record = *offset;
        if (natural && asks_more(ref)) {
            current.reference.state |= STATE_ENLARGED;
            enlarged = 1;
        }
        if (auto put = chain.put(current); !put) return put;
        --pending;

        // The other references that show this version the same way share it.
        if (count >= 2) {
            for (std::uint32_t i = 0; i + 1 < count && pending != 0; ++i) {
                auto visited = chain.step();
                if (!visited) return tl::unexpected(std::move(visited.error()));
                b::ImageReference& other = visited->reference;
                const bool same_size = other.width == ref.width && other.height == ref.height;
                if (other.flags != ref.flags || other.image_record != b::NONE ||
                    !(same_size || (natural && asks_more(other))) || other.colour != ref.colour) {
                    continue;
                }
                other.image_record = *offset;
                if (natural && asks_more(other)) {
                    other.state |= STATE_ENLARGED;
                    ++enlarged;
                }
                if (auto put = chain.put(*visited); !put) return put;
                --pending;
            }
        }

        // The enlarged references, grouped by the size they ask for. The first found from the
        // cursor is a primary and the others of its size its secondaries; then, from the latest
        // reference on, the first of each other size is a primary and the rest of that size its
        // secondaries. The cursor is left where taking the groups one after another, each
        // with a walk over the whole chain, would leave it: after the last group's last
        // secondary, or after its primary when it has none.
        const auto is_enlarged = [](const b::ImageReference& r) { return (r.state & STATE_ENLARGED) == STATE_ENLARGED; };
        if (enlarged == 0) continue;
        auto first = find(chain, count, is_enlarged);
        if (!first) return tl::unexpected(std::move(first.error()));
        if (!*first) qf::internal_error("an enlarged image reference left its chain");
        (*first)->reference.state = static_cast<std::uint8_t>((*first)->reference.state & ~STATE_SECONDARY);
        if (auto put = chain.put(**first); !put) return put;
        --enlarged;

        struct Group {
            std::uint32_t primary;
            std::uint32_t after;  // the reference before its last member met
        };
        std::vector<Group> groups{{(*first)->id, (*first)->reference.previous}};
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::size_t> by_size{
            {{(*first)->reference.width, (*first)->reference.height}, 0}};
        chain.restart();
        for (std::uint32_t i = 0; i < count && enlarged != 0; ++i) {
            auto visited = chain.step();
            if (!visited) return tl::unexpected(std::move(visited.error()));
            b::ImageReference& other = visited->reference;
            if (!is_enlarged(other)) continue;
            const auto [group, added] = by_size.emplace(std::pair{other.width, other.height}, groups.size());
            if (added) {
                groups.push_back({visited->id, other.previous});
                other.state = static_cast<std::uint8_t>(other.state & ~STATE_SECONDARY);
            } else {
                groups[group->second].after = other.previous;
                other.state = static_cast<std::uint8_t>(other.state & ~STATE_PRIMARY);
                other.image_record = groups[group->second].primary;
            }
            if (auto put = chain.put(*visited); !put) return put;
            --enlarged;
        }
        if (enlarged != 0) qf::internal_error("an enlarged image reference left its chain");
        chain.resume_at(groups.back().after);
    }
    entry.pending_references = 0;
    return {};
}

}  // namespace

qf::ConvResult<void> load_images(b::DocumentBuilder& builder, bool follow_offsite, std::uint32_t max_offsite_depth,
                                 const FetchImage& fetch, const ImageUnloaded& unloaded, const DecodeLimits& limits,
                                 std::size_t* stopped_at) {
    const bool offsite_followed = follow_offsite && max_offsite_depth != 0;
    std::uint64_t left = limits.document_bytes;
    for (std::size_t index = 0; index < builder.images.entries.size(); ++index) {
        if (stopped_at != nullptr) *stopped_at = index;
        const b::ImageEntry& entry = builder.images.entries[index];
        if (entry.pending_references == 0 || (entry.excluded & 1) != 0) continue;
        if (entry.address.size() >= MAX_IMAGE_ADDRESS) {
            return qf::refuse("FUN_10019280",
                              "an image url of 0x800 bytes or more: the copy of the store slot +0x10 is not read");
        }
        const std::string_view address = b::key_of(entry.address);
        const bool data_source = address.size() >= DATA_SOURCE_MIN && address.starts_with(DATA_SOURCE);
        if (!offsite_followed && !data_source) {
            const auto offsite = is_offsite(builder, entry.first_page, address);
            if (!offsite) return tl::unexpected(offsite.error());
            if (*offsite) continue;
        }
        auto file = fetch(address);
        if (!file) return tl::unexpected(std::move(file.error()));
        if (!*file) continue;
        // The image decodes free up to its file's share; past it, it draws on the document's total.
        constexpr std::uint64_t ALL = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t free_bytes = 0;
        if (__builtin_mul_overflow(std::uint64_t{(*file)->size()}, limits.per_file_byte, &free_bytes)) free_bytes = ALL;
        DecodeBudget budget{left > ALL - free_bytes ? ALL : left + free_bytes};
        const std::uint64_t given = budget.left;
        auto decoded = imgload::decode(qf::as_bytes(**file), &budget);
        const std::uint64_t charge = given - budget.left;
        left -= std::min(left, charge > free_bytes ? charge - free_bytes : 0);
        file->reset();
        if (!decoded) {
            const auto* code = std::get_if<qf::DllCode>(&decoded.error());
            if (code == nullptr) return tl::unexpected(std::move(decoded.error()));
            if (static_cast<std::int32_t>(code->code) < 0) unloaded(entry.address, static_cast<std::int32_t>(code->code));
            continue;
        }
        auto loaded = load_versions(builder, qf::narrow<std::uint32_t>(index), std::move(*decoded));
        if (loaded) continue;
        if (auto* error = std::get_if<qf::ConversionError>(&loaded.error())) return tl::unexpected(std::move(*error));
        unloaded(builder.images.entries[index].address,
                 static_cast<std::int32_t>(std::get<GiveUp>(loaded.error()).code));
    }
    return {};
}

qf::ConvResult<void> images(b::DocumentBuilder& builder, std::uint32_t link_options, std::uint32_t max_offsite_depth,
                            const std::vector<crawl::SiteFolder>& site, PageSink& sink, std::size_t* stopped_at) {
    const FetchImage fetch_image = [&sink, &site](std::string_view address) {
        return fetch(address, sink, files::InputRole::Image, &site);
    };
    return load_images(builder, (link_options & LINK_FOLLOW_OFFSITE) != 0, max_offsite_depth, fetch_image,
                       [&sink](qf::ByteView address, std::int32_t code) { sink.image_unloaded(address, code); },
                       {}, stopped_at);
}

namespace {

// The source lines (columns or rows) that new line i of n covers, when `length` old lines
// become n (n <= length), each with its weight in 1/n of a line: the first partial line,
// the lines fully covered (weight n), the last partial line.
struct Cover {
    std::uint32_t line;
    std::uint32_t weight;
};
[[nodiscard]] std::vector<std::vector<Cover>> covers(std::uint32_t length, std::uint32_t n) {
    std::vector<std::vector<Cover>> out(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t a = std::uint64_t{i} * length;
        const std::uint64_t b = a + length;
        auto line = static_cast<std::uint32_t>(a / n);
        if (a % n != 0) {
            out[i].push_back({line, static_cast<std::uint32_t>(n - a % n)});
            ++line;
        }
        const auto last = static_cast<std::uint32_t>(b / n);
        for (; line < last; ++line) out[i].push_back({line, n});
        if (b % n != 0) out[i].push_back({last, static_cast<std::uint32_t>(b % n)});
    }
    return out;
}

}  // namespace

qf::ConvResult<void> shrink(PixelImage& image, std::uint32_t width) {
    const std::uint32_t old_width = image.width;
    const std::uint32_t old_height = image.height;
    if (width == 0 || old_width == 0) return qf::refuse(std::string(SIZES), std::string(SLOT_TEXT));
    if (width >= old_width) return {};
    if (image.wide()) qf::internal_error("a shrink of 16-bit samples");
    const std::uint32_t height = ceil_div(old_height * width, old_width);
    // Each new sample's weights total old_width x old_height.
    const std::uint64_t divisor = std::uint64_t{old_width} * old_height;
    try {
        const auto columns = covers(old_width, width);
        const auto rows = covers(old_height, height);
        std::vector<std::uint64_t> sums(old_width);
        for (qf::Bytes& plane : image.planes) {
            // New row y is written over old row y, which no later new row reads.
            for (std::uint32_t y = 0; y < height; ++y) {
                std::fill(sums.begin(), sums.end(), 0);
                for (const Cover& row : rows[y]) {
                    const auto samples = qf::slice(plane, std::size_t{row.line} * image.stride, old_width);
                    if (!samples) qf::internal_error("a shrunk row past its plane");
                    for (std::uint32_t x = 0; x < old_width; ++x) sums[x] += std::uint64_t{(*samples)[x]} * row.weight;
                }
                const std::size_t out = std::size_t{y} * image.stride;
                for (std::uint32_t x = 0; x < width; ++x) {
                    std::uint64_t sum = 0;
                    for (const Cover& column : columns[x]) sum += sums[column.line] * column.weight;
                    std::uint64_t value = sum / divisor;
                    if (2 * (sum % divisor) >= divisor) ++value;
                    plane[out + x] = static_cast<std::uint8_t>(std::min<std::uint64_t>(value, 255));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return qf::fail_code(E_OUT_OF_MEMORY);
    }
    image.width = width;
    image.height = height;
    return {};
}

}  // namespace quorbel::conv::out
