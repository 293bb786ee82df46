/*
 * Runs a table of texts through escape_xml and compares each result with the exact string
 * expected. The rows are independent: a mismatch is reported under the name of its row and the
 * later rows still run.
 */
#include <gtest/gtest.h>

#include <string>

#include "ixl/escape.hpp"

namespace {

TEST(EscapeXml, Cases) {
    const struct {
        const char* name;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"markup and apostrophe kept", "a<b>'c'", "a&lt;b&gt;'c'"},
        {"an ampersand first, never doubled", "&lt;", "&amp;lt;"},
        {"double quotes", "say \"hi\"", "say &quot;hi&quot;"},
        {"characters above U+007F kept", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"every special in a row", "&<>\"", "&amp;&lt;&gt;&quot;"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quorbel::ixl::escape_xml(c.text), c.escaped);
    }
}

}  // namespace
