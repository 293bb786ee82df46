#pragma once
// The rule compiler: the style engine's receiver of the CSS parser. While a sheet is parsed it
// turns selectors into rules of the engine's rule store, chained by the element name of their
// subject, hands every declaration's values to the property analysers (props::analyze) and
// packs each analysed declaration block into a declaration record. While a `style` attribute
// is read (the context's inline_style set) it only feeds the analysers.
//
// Media: only all, handheld and screen are read. The rules of an @media block for other media
// are skipped (no rule, no name, no declaration record), but their values still reach the
// analysers. An @import with a media list registers its sheet only when one of them is read;
// the sheet is registered, not parsed.

#include <cstdint>
#include <string>
#include <string_view>

#include "css/engine.hpp"
#include "css/syntax/sink.hpp"
#include "props.hpp"

namespace quorbel::css {

// The answer of end(CONSTRUCT_BLOCK) for a block with a slot whose value kind no declaration
// record can hold: the parser drops the rule and ends the sheet.
inline constexpr std::int32_t UNPACKABLE_BLOCK = -1;

// Whether the rules of a medium (its MEDIA_TYPES code) are read: all, handheld and screen. An
// @import registers its sheet when it names no medium or one of these.
[[nodiscard]] bool medium_read(std::uint32_t code);

class RuleCompiler final : public CssSink {
public:
    explicit RuleCompiler(RuleEngine& engine) : engine_(engine) {}

    std::int32_t error(std::uint32_t code, std::uint32_t line, std::uint32_t column) override;
    std::int32_t begin(std::uint32_t construct) override;
    std::int32_t end(std::uint32_t construct) override;
    std::int32_t charset(std::string_view text) override;
    std::int32_t import(std::string_view address) override;
    std::int32_t import_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t media_medium(std::uint32_t code, std::string_view name) override;
    std::int32_t element(std::string_view name) override;
    std::int32_t attribute(std::string_view name, std::uint32_t op, std::uint32_t value_kind,
                           std::string_view value) override;
    std::int32_t id(std::string_view name) override;
    std::int32_t pseudo(std::uint32_t code, std::string_view name, std::string_view argument) override;
    std::int32_t combinator(std::uint32_t kind) override;
    std::int32_t property(std::string_view name) override;
    std::int32_t number(std::uint32_t sign, std::uint32_t value_type, std::uint32_t unit, std::uint32_t integer,
                        std::uint32_t fraction, std::uint32_t fraction_digits) override;
    std::int32_t color(std::uint32_t rgb) override;
    std::int32_t string(std::string_view text) override;
    std::int32_t ident(std::string_view text) override;
    std::int32_t url(std::string_view text) override;
    std::int32_t unicode_range(std::uint32_t first, std::uint32_t last) override;
    std::int32_t function(std::uint32_t depth, std::uint32_t sign, std::string_view name) override;
    std::int32_t operator_token(std::uint32_t op) override;
    std::int32_t important() override;

    // The first answer other than 0 that props::analyze gave (the parser dropped that
    // declaration), or 0.
    [[nodiscard]] std::uint32_t analyser_failure() const { return analyser_failure_; }
    // Whether the rules being read belong to an @media block whose media are not read. The
    // end of the @media clears it.
    [[nodiscard]] bool skipping() const { return skip_; }

private:
    // Hands one event to the current property's analyser (none without one).
    std::int32_t send(props::Event event, const Value& value);
    std::int32_t pack_block();
    void end_selector();
    void add_condition(const Condition& c);

    RuleEngine& engine_;
    std::uint32_t analyser_failure_ = 0;
    bool skip_ = false;  // inside an @media block whose media are not read

    // The selector being read.
    std::uint32_t first_simple_ = 0;
    std::uint32_t last_simple_ = 0;
    std::uint32_t simple_count_ = 0;
    std::uint32_t combinator_ = COMBINE_NONE;  // for the next simple selector
    std::uint32_t element_ = NO_INDEX;
    std::uint32_t first_condition_ = 0;
    std::uint32_t condition_count_ = 0;

    // The @import being read.
    std::string import_address_;
    std::uint32_t import_media_ = 0;
    bool import_accepted_ = false;
};

}  // namespace quorbel::css
