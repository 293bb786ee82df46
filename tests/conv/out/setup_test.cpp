/*
 * Checks how the settings of a conversion request are carried into the document builder: the
 * pattern lists, the external specifications and the packed option words. The two small helpers,
 * specification and add_external_spec, are tried on a bare builder. set_up_converter is then run
 * on a whole request, at times over a builder that already holds other values, so that what it
 * replaces can be told from what it leaves. Its outcome is compared as a string, "ok" or the text
 * of the refusal.
 */
#include "conv/out/setup.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/results.hpp"

namespace b = quorbel::css::builder;
namespace out = quorbel::conv::out;
using quorbel::ConversionRequest;
using quorbel::ListOptions;
using quorbel::ListSpecification;
using quorbel::conv::Converter;
using quorbel::test::error_of;

namespace {

// Turns byte lists into strings, so that the expected lists can be written as plain literals and a
// failed comparison prints readable patterns.
std::vector<std::string> texts(const std::vector<quorbel_format::Bytes>& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.emplace_back(p.begin(), p.end());
    return out;
}

}  // namespace

TEST(Specification, FourCodesAndNoOther) {
    struct Case {
        const char* name;
        std::uint32_t code;
        std::int32_t answer;
        std::vector<std::string> exclude;
        std::vector<std::string> include;
    };
    // Each case starts from Exclude a, b and re-include c, so it also shows that the list it does
    // not address is untouched. The clearing codes ignore the text "new", and an unknown code
    // answers -1 with both lists as they were.
    const Case cases[] = {
        {"append to Exclude", 0x502002F, 0, {"a", "b", "new"}, {"c"}},
        {"append to re-include", 0x5020030, 0, {"a", "b"}, {"c", "new"}},
        {"clear Exclude", 0x502003A, 0, {}, {"c"}},
        {"clear re-include", 0x502003B, 0, {"a", "b"}, {}},
        {"unknown code between them", 0x5020031, -1, {"a", "b"}, {"c"}},
        {"unknown code 0", 0, -1, {"a", "b"}, {"c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b::DocumentBuilder builder;
        builder.exclude_patterns = {{'a'}, {'b'}};
        builder.include_patterns = {{'c'}};
        EXPECT_EQ(out::specification(builder, c.code, "new"), c.answer);
        EXPECT_EQ(texts(builder.exclude_patterns), c.exclude);
        EXPECT_EQ(texts(builder.include_patterns), c.include);
    }
}

// The lookup value goes into the flags as it is, and a keep-prefix value of exactly 1 adds
// 0x10000: 2 with 1 gives 0x10002, while 1 with 2 gives plain 1.
TEST(AddExternalSpec, FlagsFromLookupAndKeepPrefix) {
    b::DocumentBuilder builder;
    out::add_external_spec(builder, {"other.pdb", "http://x/", "map.txt", 2, 1});
    out::add_external_spec(builder, {"b.pdb", "http://y/", "", 1, 2});  // only 1 means yes
    ASSERT_TRUE(builder.externals.has_value());
    const auto& specs = builder.externals->specs;
    ASSERT_EQ(specs.size(), 2U);
    EXPECT_EQ(std::string(specs[0].path.begin(), specs[0].path.end()), "other.pdb");
    EXPECT_EQ(std::string(specs[0].prefix.begin(), specs[0].prefix.end()), "http://x/");
    EXPECT_EQ(std::string(specs[0].map_file.begin(), specs[0].map_file.end()), "map.txt");
    EXPECT_EQ(specs[0].flags, 0x10002U);
    EXPECT_EQ(specs[0].use_flags, 0U);
    EXPECT_EQ(specs[1].flags, 1U);
}

TEST(SetUpConverter, OptionWordsFromTheDefaults) {
    ConversionRequest request;
    Converter c(request.options);
    ASSERT_EQ(error_of(out::set_up_converter(c, request)), "ok");
    EXPECT_EQ(c.builder.link_options, 5U);
    EXPECT_EQ(c.builder.image_options, 0x866U);  // (0 | 0x866) & ~0x791
    EXPECT_EQ(c.builder.max_image_width, 144U);
    EXPECT_EQ(c.builder.max_image_height, 144U);
    EXPECT_EQ(c.builder.document_charset, 0U);
    EXPECT_EQ(c.builder.option_flags, 8U);
    EXPECT_FALSE(c.builder.externals.has_value());
    EXPECT_TRUE(c.builder.exclude_patterns.empty());
}

TEST(SetUpConverter, OnlyTheListsBitsChange) {
    ConversionRequest request;
    request.options.link_options = 0x1A;      // bit 4 is not the list's to set
    request.options.image_flags = 0x4067;
    request.options.image_flags_cleared = 0xF90;
    request.options.maximum_width = 320;
    request.options.maximum_height = 7;
    Converter c(request.options);
    c.builder.link_options = 0x35;
    c.builder.image_options = 0x108;          // 0x100 is cleared, 8 stays
    // The charset is put back to 0, unlike option_flags, which keeps its 0x10 and gains 8.
    c.builder.document_charset = 106;
    c.builder.option_flags = 0x10;
    ASSERT_EQ(error_of(out::set_up_converter(c, request)), "ok");
    // 0x35 keeps its bits 0x30 and takes the low four bits from 0x1A: 0x30 | 0xA is 0x3A.
    EXPECT_EQ(c.builder.link_options, 0x3AU);
    // 0x108 | 0x4067 is 0x416F, and clearing 0xF90 from it leaves 0x406F.
    EXPECT_EQ(c.builder.image_options, 0x406FU);
    EXPECT_EQ(c.builder.max_image_width, 320U);
    EXPECT_EQ(c.builder.max_image_height, 7U);
    EXPECT_EQ(c.builder.document_charset, 0U);
    EXPECT_EQ(c.builder.option_flags, 0x18U);
}

TEST(SetUpConverter, ExcludePatternsInOrderAndNoReinclude) {
    ConversionRequest request;
    // The empty string counts as a pattern and keeps its place, so three entries are expected.
    request.excludes = {"WC::*.gif", "RE::^x", ""};
    Converter c(request.options);
    // Both lists start filled to show that the setup empties them rather than appending to what
    // they held.
    c.builder.exclude_patterns = {{'o', 'l', 'd'}};
    c.builder.include_patterns = {{'i'}};
    ASSERT_EQ(error_of(out::set_up_converter(c, request)), "ok");
    EXPECT_EQ(texts(c.builder.exclude_patterns), (std::vector<std::string>{"WC::*.gif", "RE::^x", ""}));
    EXPECT_TRUE(c.builder.include_patterns.empty());
}

TEST(SetUpConverter, PatternOver7FRefusedBeforeAnyIsAppended) {
    ConversionRequest request;
    // The first pattern would pass alone. The list must still be empty afterwards, so the bytes of
    // every pattern are checked before the first append.
    request.excludes = {"WC::*.gif", "WC::caf\xC3\xA9"};
    Converter c(request.options);
    EXPECT_EQ(error_of(out::set_up_converter(c, request)),
              "FUN_00429bf0: an Exclude pattern with a byte over 0x7f: the bytes vErazO.exe sends by 0x502002f are "
              "not established");
    EXPECT_TRUE(c.builder.exclude_patterns.empty());

    request.excludes = {"WC::\x7F"};  // 0x7F itself passes
    Converter d(request.options);
    EXPECT_EQ(error_of(out::set_up_converter(d, request)), "ok");
}

TEST(SetUpConverter, ExternalSpecificationsReplaceAnyBefore) {
    ConversionRequest request;
    request.options.specifications = {ListSpecification{"a.pdb", "http://a/", "", 0, 0},
                                      ListSpecification{"b.pdb", "http://b/", "b.map", 2, 1}};
    Converter c(request.options);
    // If the setup appended, the stale entry would make three.
    out::add_external_spec(c.builder, {"stale.pdb", "", "", 0, 0});
    ASSERT_EQ(error_of(out::set_up_converter(c, request)), "ok");
    ASSERT_TRUE(c.builder.externals.has_value());
    const auto& specs = c.builder.externals->specs;
    ASSERT_EQ(specs.size(), 2U);
    EXPECT_EQ(std::string(specs[0].path.begin(), specs[0].path.end()), "a.pdb");
    EXPECT_EQ(specs[0].flags, 0U);
    EXPECT_EQ(std::string(specs[1].path.begin(), specs[1].path.end()), "b.pdb");
    EXPECT_EQ(specs[1].flags, 0x10002U);
}
