#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "css/cells/pool.hpp"
#include "quorbel_format/internal_error.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
using quorbel::css::cells::PooledString;
using quorbel::css::cells::StringPool;
using quorbel::test::bytes_of;

namespace {

// The use count of the entry with handle `offset`.
std::uint32_t uses(const StringPool& pool, std::uint32_t offset) {
    const auto* entry = pool.find(offset);
    EXPECT_NE(entry, nullptr);
    return entry ? entry->uses : 0;
}

}  // namespace

TEST(StringPool, HandlesGrowWithTheRunningSize) {
    StringPool pool(4096);
    EXPECT_EQ(pool.intern(bytes_of("abcdef"), 0), 4112u);
    EXPECT_EQ(pool.running_size(), 4118u);
    EXPECT_EQ(pool.intern(bytes_of("xy"), 0), 4134u);  // 4112 + 6 + 16
    EXPECT_EQ(pool.running_size(), 4136u);
    // A string already present answers its handle and leaves the running size alone, so a
    // caller tells new strings by the answer being the running size before the call + 16.
    EXPECT_EQ(pool.intern(bytes_of("abcdef"), 0), 4112u);
    EXPECT_EQ(pool.running_size(), 4136u);
    EXPECT_EQ(pool.intern({}, 0), 4152u);  // the empty string is a string too
    EXPECT_EQ(pool.running_size(), 4152u);
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool.find(4113), nullptr);
    ASSERT_NE(pool.find(4134), nullptr);
    EXPECT_EQ(pool.find(4134)->bytes, "xy");
}

TEST(StringPool, RepeatsOfThePreviousAnswerCountOnce) {
    StringPool chained(4096);
    std::uint32_t previous = 0;
    for (int i = 0; i < 3; ++i) previous = chained.intern(bytes_of("row"), previous);
    EXPECT_EQ(uses(chained, previous), 1u);

    StringPool unchained(4096);
    std::uint32_t offset = 0;
    for (int i = 0; i < 3; ++i) offset = unchained.intern(bytes_of("row"), 0);
    EXPECT_EQ(uses(unchained, offset), 3u);

    // A previous answer of another string does not stop the count.
    StringPool mixed(4096);
    const std::uint32_t a = mixed.intern(bytes_of("a"), 0);
    const std::uint32_t b = mixed.intern(bytes_of("b"), a);
    EXPECT_EQ(mixed.intern(bytes_of("a"), b), a);
    EXPECT_EQ(uses(mixed, a), 2u);
    EXPECT_EQ(uses(mixed, b), 1u);
}

TEST(StringPool, UseCountSaturates) {
    StringPool pool(4096);
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < 0x10005; ++i) offset = pool.intern(bytes_of("x"), 0);
    EXPECT_EQ(uses(pool, offset), 0xFFFFu);
}

// The pool's counts start at 1, so the Shell sort's cases run with every count one higher.
TEST(StringPool, OrderByUseNumbersByTheShellSort) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> uses;   // per entry, in order of insertion
        std::vector<std::size_t> order;    // entries by position after ordering
    };
    const Case cases[] = {
        {"nine, last used most", {1, 1, 1, 1, 1, 1, 1, 1, 2}, {8, 1, 2, 3, 0, 5, 6, 7, 4}},
        {"eight equal keep insertion order", {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"alternating", {2, 3, 2, 3, 2, 3, 2, 3, 2}, {1, 3, 5, 7, 0, 2, 4, 6, 8}},
        {"two, second used more", {1, 4}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringPool pool(4096);
        std::vector<std::uint32_t> offsets;
        for (std::size_t i = 0; i < c.uses.size(); ++i) {
            const std::string text = "entry" + std::to_string(i);  // 6 bytes each
            for (std::uint32_t u = 0; u < c.uses[i]; ++u) {
                const std::uint32_t o = pool.intern(bytes_of(text), 0);
                if (u == 0) offsets.push_back(o);
            }
        }
        const std::uint32_t before = pool.running_size();
        const auto ordered = pool.order_by_use(c.uses.size());
        ASSERT_TRUE(ordered.has_value());
        std::vector<PooledString> expected;
        for (std::size_t k = 0; k < c.order.size(); ++k) {
            expected.push_back({4112 + 22 * static_cast<std::uint32_t>(c.order[k]), 6});
            EXPECT_EQ(pool.find(offsets[c.order[k]])->number, k);
        }
        EXPECT_EQ(*ordered, expected);
        EXPECT_EQ(pool.running_size(), before + 8 * c.uses.size());
    }
}

TEST(StringPool, OrderByUseOfPartAndOfTooMany) {
    StringPool pool(4096);
    const std::uint32_t a = pool.intern(bytes_of("a"), 0);
    const std::uint32_t b = pool.intern(bytes_of("b"), 0);
    const std::uint32_t c = pool.intern(bytes_of("c"), 0);
    (void)pool.intern(bytes_of("c"), 0);

    const auto none = pool.order_by_use(0);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(pool.running_size(), 4147u);

    const auto too_many = pool.order_by_use(4);
    ASSERT_FALSE(too_many.has_value());
    EXPECT_EQ(too_many.error(), qf::ConversionError(qf::DllCode{0xFFFFFFFF}));
    EXPECT_EQ(pool.running_size(), 4147u);

    // Only the first two entries take part: c, though used more, keeps its number 0.
    const auto two = pool.order_by_use(2);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(*two, (std::vector<PooledString>{{a, 1}, {b, 1}}));
    EXPECT_EQ(pool.find(b)->number, 1u);
    EXPECT_EQ(pool.find(c)->number, 0u);
    EXPECT_EQ(pool.running_size(), 4163u);
}

TEST(StringPool, NumbersWrapPast65535Entries) {
    StringPool pool(4096);
    for (std::uint32_t i = 0; i < 65537; ++i) (void)pool.intern(bytes_of(std::to_string(i)), 0);
    const auto ordered = pool.order_by_use(65537);
    ASSERT_TRUE(ordered.has_value());
    EXPECT_EQ(pool.find((*ordered)[65535].offset)->number, 65535u);
    EXPECT_EQ(pool.find((*ordered)[65536].offset)->number, 0u);
}

TEST(StringPool, RewriteKeepsHandleUsesAndNumber) {
    StringPool pool(4096);
    const std::uint32_t a = pool.intern(bytes_of("row-a"), 0);
    const std::uint32_t b = pool.intern(bytes_of("row-b"), 0);
    (void)pool.intern(bytes_of("row-b"), 0);
    ASSERT_TRUE(pool.order_by_use(2).has_value());

    pool.rewrite(1, bytes_of("row-c"));
    EXPECT_EQ(pool.find(b)->bytes, "row-c");
    EXPECT_EQ(pool.find(b)->uses, 2u);
    EXPECT_EQ(pool.find(b)->number, 0u);
    EXPECT_EQ(pool.running_size(), 4096u + 2 * (5 + 16) + 16);
    // The new bytes are found, the old ones are new again.
    EXPECT_EQ(pool.intern(bytes_of("row-c"), 0), b);
    const std::uint32_t before = pool.running_size();
    EXPECT_EQ(pool.intern(bytes_of("row-b"), 0), before + 16);

    // Bytes equal to another entry's leave both entries; the pool still finds one.
    pool.rewrite(0, bytes_of("row-c"));
    EXPECT_EQ(pool.size(), 3u);
    EXPECT_EQ(pool.find(a)->bytes, "row-c");
    const std::uint32_t found = pool.intern(bytes_of("row-c"), 0);
    EXPECT_TRUE(found == a || found == b);

    qf::SilentInternalErrors silent;
    EXPECT_THROW(pool.rewrite(0, bytes_of("longer row")), qf::InternalError);
    EXPECT_THROW(pool.rewrite(3, bytes_of("row-d")), qf::InternalError);
}
