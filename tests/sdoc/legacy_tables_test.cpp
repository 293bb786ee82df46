#include <gtest/gtest.h>

#include <vector>

#include "quorbel_format/internal_error.hpp"
#include "sdoc/legacy_tables.hpp"
#include "support/bytes.hpp"

namespace qf = quorbel_format;
namespace sdoc = quorbel::sdoc;
using quorbel::test::hex;
using quorbel::test::to_hex;
using Numbers = std::vector<std::uint64_t>;

TEST(Class0Bytes, ReferencesRenumbered) {
    struct Case {
        const char* name;
        sdoc::Class0Entry entry;
        Numbers new_class1;
        const char* bytes;
    };
    const Case cases[] = {
        {"byte form, odd count padded", {hex("05 01"), {3, 0, 2}}, {2, 9, 1, 0}, "05 01 00 02 01 00"},
        {"byte form, even count", {hex("05 01 AA"), {1, 0}}, {7, 255}, "05 01 AA FF 07"},
        {"byte form, empty", {hex("05 00"), {}}, {}, "05 00"},
        {"word form, empty", {hex("05 02"), {}}, {}, "05 02 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = sdoc::class0_bytes(std::span(&c.entry, 1), c.new_class1);
        ASSERT_TRUE(built.has_value());
        ASSERT_EQ(built->size(), 1u);
        EXPECT_EQ(to_hex(built->front()), c.bytes);
    }
    // The word form writes only the first index's new number.
    Numbers nine(9, 0);
    nine[7] = 0x1234;
    nine[8] = 3;
    const sdoc::Class0Entry word{hex("05 02"), {7, 8}};
    auto built = sdoc::class0_bytes(std::span(&word, 1), nine);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(to_hex(built->front()), "05 02 12 34");
}

TEST(Class0Bytes, RefusalsDropEverything) {
    const std::vector<sdoc::Class0Entry> byte_form{{hex("01 01"), {0}}, {hex("05 01"), {1}}};
    auto over_byte = sdoc::class0_bytes(byte_form, Numbers{0, 256});
    ASSERT_FALSE(over_byte.has_value());
    EXPECT_EQ(over_byte.error(),
              qf::ConversionError(qf::PortRefusal{
                  "class0_bytes", "the row-group index of a table is over the 255 its 8-bit field holds"}));

    const std::vector<sdoc::Class0Entry> word_form{{hex("05 02"), {0}}};
    auto over_word = sdoc::class0_bytes(word_form, Numbers{0x10000});
    ASSERT_FALSE(over_word.has_value());
    EXPECT_EQ(over_word.error(),
              qf::ConversionError(qf::PortRefusal{
                  "class0_bytes", "the row-group index of a table is over the 65535 its 16-bit field holds"}));
    EXPECT_TRUE(sdoc::class0_bytes(word_form, Numbers{0xFFFF}).has_value());
}

TEST(ClassPlacing, EntriesGoToTheirNewNumbers) {
    const std::vector<qf::Bytes> shapes{hex("0A"), hex("0B"), hex("0C")};
    const auto placed0 = sdoc::place_class0(shapes, Numbers{2, 0, 1});
    EXPECT_EQ(placed0, (std::vector<qf::Bytes>{hex("0B"), hex("0C"), hex("0A")}));

    const std::vector<sdoc::Class1Entry> groups{{hex("01"), hex("F1")}, {hex("02"), hex("F2")}};
    EXPECT_EQ(sdoc::place_class1(groups, Numbers{1, 0}), (std::vector<qf::Bytes>{hex("02"), hex("01")}));

    const std::vector<sdoc::TableInstance> instances{{0, 9, 100}, {2, 8, 0xFFFF}};
    EXPECT_EQ(sdoc::renumber_instances(instances, Numbers{2, 0, 1}),
              (std::vector<sdoc::TableInstance>{{2, 9, 100}, {1, 8, 0xFFFF}}));
}

TEST(ClassPlacing, BrokenPermutationIsAFault) {
    qf::SilentInternalErrors silent;
    const std::vector<qf::Bytes> shapes{hex("0A"), hex("0B")};
    EXPECT_THROW((void)sdoc::place_class0(shapes, Numbers{1, 1}), qf::InternalError);
    EXPECT_THROW((void)sdoc::place_class0(shapes, Numbers{0, 2}), qf::InternalError);
}

TEST(PushU16, BigEndianAndBounded) {
    qf::Bytes out;
    sdoc::push_u16(out, 0x1234);
    sdoc::push_bounded_u16(out, 0xFFFF);
    EXPECT_EQ(to_hex(out), "12 34 FF FF");
    qf::SilentInternalErrors silent;
    EXPECT_THROW(sdoc::push_bounded_u16(out, 0x10000), qf::InternalError);
}
