/*
 * Finds out what the CSS judge accepts by running it on tiny sheets and recording its answers
 * beside the names and ids of the engine's tables. Properties are probed first, because the later
 * lists build on their rows: units look up which properties kept them, and colours need a property
 * that takes a colour. Likewise the at-rules use a medium that the media probes found accepted. A
 * probe's verdict is empty when the judge reports nothing, and is otherwise its first finding. The
 * judge is a parameter, so the same probing works with another one.
 */
#include "capabilities/css_topic.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "css/syntax/colour_names.hpp"
#include "css/syntax/names.hpp"
#include "css/syntax/properties.hpp"
#include "css/syntax/sink.hpp"
#include "css/syntax/tokens.hpp"
#include "props.hpp"
#include "quorbel_format/error.hpp"

namespace quorbel::capabilities {

// Goes out with the topic as its note. It describes the probes below in detail, so a change to how
// they work needs a change here too.
const std::string_view CSS_NOTE =
    "every name and id comes from the table of the engine; what a name does is probed with judge_css, "
    "the judge of the lint (--diagnostics), on a micro-sheet that uses it: a property's accepts holds "
    "the values judge_css reports nothing for on `p{property:value}` — accepted means the ported "
    "analyser keeps the value, not that dErev displays it; `analysed` means FUN_1007ffc0 has an analyser "
    "for the property, `ignored` that it has none (X0001), and analyser is the address of that analyser, "
    "the one C0102 prints (its ported function is the arm of props::analyze with the same id). "
    "any_identifier is true when the analyser keeps an identifier no table of the engine holds (a font "
    "family, say), and keywords is then empty: the analyser keeps any name. A unit is accepted when a "
    "property keeps `1<unit>`, else the row gives the diagnostic of the first property the analyser "
    "reads (an `ignored` one would answer X0001, which says nothing of the value); a colour is probed on "
    "the first property that keeps a colour name, else on the first analysed one; a refused row names "
    "the code and the message of its own diagnostic. at_rules, media, pseudo, selectors and sources are "
    "probed on a minimal sheet that uses them: a pseudo is tried bare then with an argument "
    "(`p:<name>(v){}`, the sheet form of `:lang(fr)`), and the first form the parser reads is the one "
    "judged. selectors is the only list written by hand (CSS 2 has no selector table in the DLL): the "
    "forms of its grammar, one sheet each. sources tells the three places a sheet comes from; the bytes "
    "of a linked sheet go through the same judge as a <style>, and a sheet the checker cannot open is "
    "L0201 (a fact of the checker, not of the analyser).";

namespace probe {

namespace {

// Whether `word` is, byte for byte, a value keyword or a colour name.
bool engine_word(std::string_view word) {
    const auto keyword = [word](const css::KeywordRow& row) { return row.name == word; };
    const auto colour = [word](const css::ColourName& row) { return row.name == word; };
    return std::any_of(css::VALUE_KEYWORDS.begin(), css::VALUE_KEYWORDS.end(), keyword) ||
           std::any_of(css::COLOR_NAMES.begin(), css::COLOR_NAMES.end(), colour);
}

// The parse errors of the parser, and the declaration it dropped: a form that draws one was
// not read.
bool unread(std::string_view code) {
    // Beside these two, the codes C0001 to C0031 count. C0031 gives 31 and passes, C0032 does not,
    // and C0102 already fails on its prefix.
    if (code == "C0040" || code == "C0041") return true;
    if (code.size() != 5 || !code.starts_with("C00")) return false;
    const int tens = code[3] - '0';
    const int units = code[4] - '0';
    // Tested before the number is formed, so a character that is not a digit cannot add up to a
    // value in the range.
    if (tens < 0 || tens > 9 || units < 0 || units > 9) return false;
    const int number = tens * 10 + units;
    return number >= 1 && number <= 31;
}

}  // namespace

// A word in neither engine table: a property that keeps it must keep any identifier. It starts
// from a colour name with a letter too many and grows by a z for as long as it is still a known
// word. It is built once, and the static string keeps the returned view valid.
std::string_view made_up_identifier() {
    static const std::string word = [] {
        std::string w = "alicebluez";
        while (engine_word(w)) w.push_back('z');
        return w;
    }();
    return word;
}

// Only the first finding counts; later ones may be mere consequences of it. In declarations mode
// the judge is told that the text is bare declarations, not a sheet.
Verdict first_diagnostic(const CssJudge& judge, std::string_view text, CssMode mode) {
    std::vector<lint::CssFinding> found = judge(quorbel_format::as_bytes(text), mode == CssMode::declarations);
    if (found.empty()) return std::nullopt;
    return Finding{found.front().code, std::move(found.front().message)};
}

// Any finding at all means the value is not accepted. For color and red the sheet is p{color:red},
// the 4 extra bytes being p, the braces and the colon.
bool css_accepts(const CssJudge& judge, std::string_view property, std::string_view value) {
    std::string sheet;
    sheet.reserve(property.size() + value.size() + 4);
    sheet.append("p{").append(property).append(":").append(value).append("}");
    return judge(quorbel_format::as_bytes(sheet), false).empty();
}

// Tries the forms in order and stops at the first one the parser could read, whether it was
// accepted or refused for another reason. If none could be read, the verdict of the last form
// stands. An empty list yields an empty verdict, which item_of would show as accepted, so callers
// pass at least one form.
Verdict first_read_form(const CssJudge& judge, const std::vector<std::string>& forms, CssMode mode) {
    Verdict last;
    for (const std::string& form : forms) {
        last = first_diagnostic(judge, form, mode);
        if (!last || !unread(last->code)) return last;
    }
    return last;
}

// Relies on the rows' status being filled in already. The fixed name is used only when no property
// is analysed, so that the probes still have one to write.
std::string first_analysed_property(const std::vector<PropertyRow>& properties) {
    for (const PropertyRow& row : properties)
        if (row.status == "analysed") return row.name;
    return "azimuth";
}

// Turns a verdict into a row: an empty one is accepted without code or message, and a finding is
// refused with both.
ProbeItem item_of(std::string_view name, std::optional<std::uint32_t> id, const Verdict& verdict) {
    ProbeItem item{.name = std::string(name), .message = std::nullopt, .id = id, .status = "accepted",
                   .code = std::nullopt, .rgb = std::nullopt};
    if (verdict) {
        item.status = "refused";
        item.code = std::string(verdict->code);
        item.message = verdict->message;
    }
    return item;
}

// Silence on the form alone proves little, since a judge that reads nothing is silent too. The
// control must therefore draw a finding; if it draws none, the source is refused with a message
// but no code.
ProbeItem sheet_source(const CssJudge& judge, const SheetSource& source) {
    const Verdict form = first_diagnostic(judge, source.form, source.mode);
    if (form) return item_of(source.name, std::nullopt, form);
    if (first_diagnostic(judge, source.control, source.mode)) return item_of(source.name, std::nullopt, std::nullopt);
    ProbeItem item = item_of(source.name, std::nullopt, std::nullopt);
    item.status = "refused";
    item.message = "the judge reads nothing in '" + std::string(source.control) + "'";
    return item;
}

}  // namespace probe

namespace {

using probe::CssMode;

// Fills one row by asking the judge about each kind of value in turn. Only the status and the
// analyser's address come from a table; the rest is what the judge let through.
PropertyRow property_row(const CssJudge& judge, const css::PropertyRow& entry) {
    const auto accepts = [&judge, &entry](std::string_view value) {
        return probe::css_accepts(judge, entry.name, value);
    };
    PropertyRow row;
    row.name = std::string(entry.name);
    row.id = entry.id;
    // An address of 0 means that the property has no analyser.
    const std::uint32_t address = props::analyser_address(entry.id);
    row.status = address != 0 ? "analysed" : "ignored";
    if (address != 0) row.analyser = quorbel_format::code_text(address);
    row.any_identifier = accepts(probe::made_up_identifier());
    // Where any identifier is kept, every keyword would pass and the list would say nothing, so it
    // stays empty.
    if (!row.any_identifier)
        for (const css::KeywordRow& keyword : css::VALUE_KEYWORDS)
            if (accepts(keyword.name)) row.keywords.emplace_back(keyword.name);
    // Each unit is tried on the number 1, as in 1cm.
    for (const css::NamedCode& unit : css::UNIT_NAMES)
        if (accepts("1" + std::string(unit.name))) row.units.emplace_back(unit.name);
    row.percentage = accepts("1%");
    row.number = accepts("1");
    // Either notation is enough, a colour name or a hexadecimal value.
    row.color = accepts("aliceblue") || accepts("#0f0");
    row.string = accepts("\"s\"");
    row.url = accepts("url(x)");
    return row;
}

probe::Verdict sheet_verdict(const CssJudge& judge, std::string_view sheet) {
    return probe::first_diagnostic(judge, sheet, CssMode::sheet);
}

}  // namespace

Css css_topic() { return css_topic(lint::judge_css); }

// Fills the lists in a fixed order: the property rows must be complete before units and colours
// are probed, and the media before the at-rules.
Css css_topic(const CssJudge& judge) {
    Css topic;

    topic.properties.reserve(css::CSS_PROPERTIES.size());
    for (const css::PropertyRow& entry : css::CSS_PROPERTIES) topic.properties.push_back(property_row(judge, entry));
    const std::string analysed = probe::first_analysed_property(topic.properties);

    for (const css::NamedCode& unit : css::UNIT_NAMES) {
        // A unit counts as accepted if at least one property kept it, which the finished rows
        // already tell.
        const bool kept = std::any_of(topic.properties.begin(), topic.properties.end(), [&unit](const PropertyRow& p) {
            return std::find(p.units.begin(), p.units.end(), unit.name) != p.units.end();
        });
        // No property kept the unit, so it is judged once more on an analysed property, this time
        // to obtain the code and message.
        const probe::Verdict verdict =
            kept ? std::nullopt : sheet_verdict(judge, "p{" + analysed + ":1" + std::string(unit.name) + "}");
        topic.units.push_back(probe::item_of(unit.name, unit.code, verdict));
    }

    // Colours need a property that takes them; on any other, the refusal would concern the
    // property and not the colour.
    const auto coloured = std::find_if(topic.properties.begin(), topic.properties.end(),
                                       [](const PropertyRow& p) { return p.color; });
    const std::string colour_property = coloured != topic.properties.end() ? coloured->name : analysed;
    for (std::size_t i = 0; i < css::COLOR_NAMES.size(); ++i) {
        const css::ColourName& colour = css::COLOR_NAMES[i];
        const std::string sheet = "p{" + colour_property + ":" + std::string(colour.name) + "}";
        // The id is the position in the table, counted from 1.
        ProbeItem item = probe::item_of(colour.name, static_cast<std::uint32_t>(i + 1), sheet_verdict(judge, sheet));
        item.rgb = std::array<std::uint8_t, 3>{colour.red, colour.green, colour.blue};
        topic.colours.push_back(std::move(item));
    }

    for (std::size_t i = 0; i < css::MEDIA_TYPES.size(); ++i) {
        const std::string_view name = css::MEDIA_TYPES[i].name;
        topic.media.push_back(probe::item_of(name, static_cast<std::uint32_t>(i + 1),
                                             sheet_verdict(judge, "@media " + std::string(name) + "{}")));
    }
    // The @media probe below needs a medium that is itself accepted, or its verdict would be about
    // the medium. Without one the first table entry serves, so that table must not be empty.
    const auto accepted = std::find_if(topic.media.begin(), topic.media.end(),
                                       [](const ProbeItem& m) { return m.status == "accepted"; });
    const std::string medium =
        accepted != topic.media.end() ? accepted->name : std::string(css::MEDIA_TYPES.front().name);

    for (const css::NamedCode& rule : css::AT_KEYWORDS) {
        std::string body = "{}";
        // These three rules need more than an empty block to be well formed, so each gets the
        // shortest body that suits it, as in @import url(x);. The other rules are judged with {}.
        if (rule.code == css::kind_number(css::TokenKind::ImportSym)) body = "url(x);";
        if (rule.code == css::kind_number(css::TokenKind::MediaSym)) body = medium + "{}";
        if (rule.code == css::kind_number(css::TokenKind::CharsetSym)) body = "\"utf-8\";";
        const std::string name = "@" + std::string(rule.name);
        topic.at_rules.push_back(probe::item_of(name, rule.code, sheet_verdict(judge, name + " " + body)));
    }

    for (const css::NamedCode& pseudo : css::PSEUDO_NAMES) {
        const std::string bare = "p:" + std::string(pseudo.name);
        // Tried bare and then with an argument, since a pseudo that requires one is not readable
        // without it: p:lang{} first, then p:lang(v){}.
        const probe::Verdict verdict = probe::first_read_form(judge, {bare + "{}", bare + "(v){}"}, CssMode::sheet);
        topic.pseudo.push_back(probe::item_of(pseudo.name, pseudo.code, verdict));
    }

    for (const SelectorForm& form : SELECTOR_FORMS) {
        const probe::Verdict verdict = sheet_verdict(judge, std::string(form.selector) + "{}");
        // Built by item_of for its status, code and message; the selector's own text is then added
        // in the row.
        const ProbeItem item = probe::item_of(form.name, std::nullopt, verdict);
        topic.selectors.push_back(
            {item.message, std::string(form.name), std::string(form.selector), item.status, item.code});
    }

    for (const probe::SheetSource& source : probe::SHEET_SOURCES)
        topic.sources.push_back(probe::sheet_source(judge, source));

    topic.note = CSS_NOTE;
    return topic;
}

}  // namespace quorbel::capabilities
