/*
 * Checks how a 16-bit flag word and a character-set number together select a text decoding: a
 * class, and a table index within that class. A single list of cases goes through charset_class
 * row by row, starting with rows where the flags compete with the number and going on to numbers
 * alone. The function takes plain integers, so no document has to be built first.
 */
#include "quorbel_format/read/charset.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using quorbel_format::TextCharset;
using Class = TextCharset::Class;

// Flags win over the number: 0x0018 has both 0x10 and 0x08 set and must give UTF-16BE, although
// MIB 106 alone gives UTF-8.
TEST(CharsetClass, FlagsThenCharsetNumber) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        std::uint16_t mib;
        TextCharset expected;
    };
    // Indexes count separately in SingleByte (0 to 18) and MultiByte (0 to 4); the other classes
    // expect 0. Numbers may share a table: 12 and 2254 both give 7. 0xFFE7 is every bit except
    // 0x0018, so there the number still decides.
    const Case cases[] = {
        {"UTF-16BE flag beats UTF-8 flag and MIB", 0x0018, 106, {Class::Utf16Be, 0}},
        {"UTF-16BE flag beats a table MIB", 0x0010, 17, {Class::Utf16Be, 0}},
        {"UTF-8 flag beats a table MIB", 0x0008, 2250, {Class::Utf8, 0}},
        {"other flag bits are ignored", 0xFFE7, 2250, {Class::SingleByte, 11}},
        {"MIB 0", 0, 0, {Class::Windows1252, 0}},
        {"MIB 3 (ASCII)", 0, 3, {Class::Windows1252, 0}},
        {"MIB 4 (ISO 8859-1)", 0, 4, {Class::Windows1252, 0}},
        {"MIB 2252", 0, 2252, {Class::Windows1252, 0}},
        {"unknown MIB", 0, 9999, {Class::Windows1252, 0}},
        {"MIB 106", 0, 106, {Class::Utf8, 0}},
        {"MIB 1013", 0, 1013, {Class::Utf16Be, 0}},
        {"MIB 1014", 0, 1014, {Class::Utf16Le, 0}},
        {"MIB 1015", 0, 1015, {Class::Utf16Le, 0}},
        {"ISO 8859-2", 0, 5, {Class::SingleByte, 0}},
        {"ISO 8859-3", 0, 6, {Class::SingleByte, 1}},
        {"ISO 8859-4", 0, 7, {Class::SingleByte, 2}},
        {"ISO 8859-5", 0, 8, {Class::SingleByte, 3}},
        {"ISO 8859-6", 0, 9, {Class::SingleByte, 4}},
        {"ISO 8859-7", 0, 10, {Class::SingleByte, 5}},
        {"ISO 8859-8", 0, 11, {Class::SingleByte, 6}},
        {"ISO 8859-9 is windows-1254", 0, 12, {Class::SingleByte, 7}},
        {"windows-1254", 0, 2254, {Class::SingleByte, 7}},
        {"ISO 8859-15", 0, 111, {Class::SingleByte, 8}},
        {"KOI8-R", 0, 2084, {Class::SingleByte, 9}},
        {"KOI8-U", 0, 2088, {Class::SingleByte, 10}},
        {"windows-1250", 0, 2250, {Class::SingleByte, 11}},
        {"windows-1251", 0, 2251, {Class::SingleByte, 12}},
        {"windows-1253", 0, 2253, {Class::SingleByte, 13}},
        {"windows-1255", 0, 2255, {Class::SingleByte, 14}},
        {"windows-1256", 0, 2256, {Class::SingleByte, 15}},
        {"windows-1257", 0, 2257, {Class::SingleByte, 16}},
        {"windows-1258", 0, 2258, {Class::SingleByte, 17}},
        {"windows-874", 0, 8000, {Class::SingleByte, 18}},
        {"Shift_JIS", 0, 17, {Class::MultiByte, 0}},
        {"EUC-JP", 0, 18, {Class::MultiByte, 1}},
        {"EUC-KR", 0, 38, {Class::MultiByte, 2}},
        {"MIB 57 (GB 2312-80)", 0, 57, {Class::MultiByte, 3}},
        {"MIB 113 (GBK)", 0, 113, {Class::MultiByte, 3}},
        {"MIB 114 (GB 18030)", 0, 114, {Class::MultiByte, 3}},
        {"MIB 2025 (GB2312)", 0, 2025, {Class::MultiByte, 3}},
        {"MIB 2026 (Big5)", 0, 2026, {Class::MultiByte, 4}},
        {"MIB 2101 (Big5-HKSCS)", 0, 2101, {Class::MultiByte, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextCharset got = quorbel_format::reader::charset_class(c.flags, c.mib);
        // The cast lets a failure print the class as an integer, and EXPECT rather than ASSERT
        // lets the index be compared even when the class differs.
        EXPECT_EQ(static_cast<int>(got.kind), static_cast<int>(c.expected.kind));
        EXPECT_EQ(got.table, c.expected.table);
    }
}

}  // namespace
