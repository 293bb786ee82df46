#include "lint/nest.hpp"

#include <algorithm>

namespace quorbel::lint::nest {

namespace {

constexpr std::size_t AREA = element_number("area");
constexpr std::size_t BODY = element_number("body");
constexpr std::size_t CAPTION = element_number("caption");
constexpr std::size_t COL = element_number("col");
constexpr std::size_t COLGROUP = element_number("colgroup");
constexpr std::size_t DD = element_number("dd");
constexpr std::size_t DEL = element_number("del");
constexpr std::size_t DT = element_number("dt");
constexpr std::size_t FRAME = element_number("frame");
constexpr std::size_t FRAMESET = element_number("frameset");
constexpr std::size_t HEAD = element_number("head");
constexpr std::size_t HTML = element_number("html");
constexpr std::size_t INS = element_number("ins");
constexpr std::size_t LEGEND = element_number("legend");
constexpr std::size_t LI = element_number("li");
constexpr std::size_t NOFRAMES = element_number("noframes");
constexpr std::size_t OPTGROUP = element_number("optgroup");
constexpr std::size_t OPTION = element_number("option");
constexpr std::size_t P = element_number("p");
constexpr std::size_t PARAM = element_number("param");
constexpr std::size_t SCRIPT = element_number("script");
constexpr std::size_t STYLE = element_number("style");
constexpr std::size_t TABLE = element_number("table");
constexpr std::size_t TBODY = element_number("tbody");
constexpr std::size_t TD = element_number("td");
constexpr std::size_t TEXTAREA = element_number("textarea");
constexpr std::size_t TFOOT = element_number("tfoot");
constexpr std::size_t TH = element_number("th");
constexpr std::size_t THEAD = element_number("thead");
constexpr std::size_t TITLE = element_number("title");
constexpr std::size_t TR = element_number("tr");

// The number of an element named in the tables below; a name not in HTML401_ELEMENTS stops
// the compilation of the table that holds it.
constexpr std::size_t number_of(std::string_view name) {
    const std::size_t i = text::index_ascii_folded(HTML401_ELEMENTS, name);
    if (i == ELEMENT_COUNT) throw "not an element of HTML 4.01";
    return i;
}

// One flag per element, from a list of names.
using ElementSet = std::array<bool, ELEMENT_COUNT>;

constexpr ElementSet set_of(std::string_view names) {
    ElementSet set{};
    const Words words{names};
    for (std::size_t i = 0; i < words.size(); ++i) set[number_of(words[i])] = true;
    return set;
}

constexpr ElementSet INLINE = set_of(
    "a abbr acronym applet b basefont bdo big br button cite code dfn em font i iframe img input kbd label map object "
    "q s samp script select small span strike strong sub sup textarea tt u var");
constexpr ElementSet BLOCK = set_of(
    "address blockquote center dir div dl fieldset form h1 h2 h3 h4 h5 h6 hr isindex menu noframes noscript ol p pre "
    "table ul");
constexpr ElementSet HEAD_CONTENT = set_of("title base meta link style script object isindex");

struct ModelRow {
    ContentModel model;
    std::string_view elements;
};

constexpr std::array<ModelRow, 21> MODEL_ROWS = {{
    {ContentModel::Inline,
     "a abbr acronym b bdo big caption cite code dfn dt em font h1 h2 h3 h4 h5 h6 i kbd label legend p pre q s samp "
     "small span strike strong sub sup tt u var"},
    {ContentModel::Address, "address"},
    {ContentModel::Flow, "blockquote button center dd del div form iframe ins li noscript td th"},
    {ContentModel::Body, "body"},
    {ContentModel::Noframes, "noframes"},
    {ContentModel::Object, "applet object"},
    {ContentModel::Fieldset, "fieldset"},
    {ContentModel::Map, "map"},
    {ContentModel::List, "dir menu ol ul"},
    {ContentModel::DefinitionList, "dl"},
    {ContentModel::Table, "table"},
    {ContentModel::ColumnGroup, "colgroup"},
    {ContentModel::RowGroup, "tbody tfoot thead"},
    {ContentModel::Row, "tr"},
    {ContentModel::Select, "select"},
    {ContentModel::OptionGroup, "optgroup"},
    {ContentModel::Option, "option"},
    {ContentModel::Html, "html"},
    {ContentModel::Head, "head"},
    {ContentModel::Frameset, "frameset"},
    {ContentModel::Empty,
     "area base basefont br col frame hr img input isindex link meta param script style textarea title"},
}};

// Every element in exactly one model.
constexpr std::array<ContentModel, ELEMENT_COUNT> MODELS = [] {
    std::array<ContentModel, ELEMENT_COUNT> models{};
    std::array<int, ELEMENT_COUNT> seen{};
    for (const ModelRow& row : MODEL_ROWS) {
        const Words words{row.elements};
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::size_t e = number_of(words[i]);
            models[e] = row.model;
            ++seen[e];
        }
    }
    for (int n : seen)
        if (n != 1) throw "an element without one content model";
    return models;
}();

struct ExclusionRow {
    std::string_view elements;
    std::string_view ancestors;
};

constexpr std::array<ExclusionRow, 5> EXCLUSIONS = {{
    {"a", "a button"},
    {"form", "form button"},
    {"label", "label button"},
    {"input select textarea button iframe isindex fieldset", "button"},
    {"img object applet big small sub sup font basefont", "pre"},
}};

constexpr std::array<std::string_view, ELEMENT_COUNT> EXCLUDERS = [] {
    std::array<std::string_view, ELEMENT_COUNT> excluders{};
    for (const ExclusionRow& row : EXCLUSIONS) {
        const Words words{row.elements};
        for (std::size_t i = 0; i < words.size(); ++i) excluders[number_of(words[i])] = row.ancestors;
    }
    return excluders;
}();

// The numbers of the ancestors that exclude each element, in the order they are tried, as
// EXCLUDERS names them: a start tag looks them up without reading names.
struct ExcludingNumbers {
    std::array<std::uint8_t, 2> ancestors{};
    std::uint8_t count = 0;
};

constexpr std::array<ExcludingNumbers, ELEMENT_COUNT> EXCLUDING_NUMBERS = [] {
    std::array<ExcludingNumbers, ELEMENT_COUNT> numbers{};
    for (const ExclusionRow& row : EXCLUSIONS) {
        const Words elements{row.elements};
        const Words ancestors{row.ancestors};
        if (ancestors.size() > numbers[0].ancestors.size()) throw "too many excluding ancestors";
        for (std::size_t k = 0; k < elements.size(); ++k) {
            ExcludingNumbers& entry = numbers[number_of(elements[k])];
            for (std::size_t i = 0; i < ancestors.size(); ++i) {
                entry.ancestors[i] = static_cast<std::uint8_t>(number_of(ancestors[i]));
            }
            entry.count = static_cast<std::uint8_t>(ancestors.size());
        }
    }
    return numbers;
}();

bool is_row_group(std::size_t element) { return element == TBODY || element == THEAD || element == TFOOT; }

bool is_cell(std::size_t element) { return element == TD || element == TH; }

std::string_view name_of(std::size_t element) { return HTML401_ELEMENTS[element].name; }

// "text" or "<name>".
std::string child_words(std::size_t child) {
    if (child == TEXT) return "text";
    return "<" + std::string(name_of(child)) + ">";
}

// The elements that are not pushed when opened: EMPTY ones, and those whose content the page
// reader gives as raw text.
bool never_pushed(std::size_t element) {
    return HTML401_ELEMENTS[element].empty != 0 || element == SCRIPT || element == STYLE || element == TITLE ||
           element == TEXTAREA;
}

}  // namespace

ContentModel content_model(std::size_t element) { return MODELS[element]; }

std::string_view model_description(ContentModel model, DtdKind dtd) {
    switch (model) {
        case ContentModel::Inline:
            return "text and inline elements";
        case ContentModel::Address:
            return "text, inline elements and p";
        case ContentModel::Flow:
            return "text, blocks and inline elements";
        case ContentModel::Body:
            return dtd == DtdKind::Strict ? "blocks, script, ins and del" : "text, blocks and inline elements";
        case ContentModel::Noframes:
            return dtd == DtdKind::Frameset ? "body" : "text, blocks and inline elements";
        case ContentModel::Object:
            return "param, text, blocks and inline elements";
        case ContentModel::Fieldset:
            return "legend, text, blocks and inline elements";
        case ContentModel::Map:
            return "blocks and area";
        case ContentModel::List:
            return "li";
        case ContentModel::DefinitionList:
            return "dt and dd";
        case ContentModel::Table:
            return "caption, col, colgroup, thead, tfoot, tbody and tr";
        case ContentModel::ColumnGroup:
            return "col";
        case ContentModel::RowGroup:
            return "tr";
        case ContentModel::Row:
            return "td and th";
        case ContentModel::Select:
            return "option and optgroup";
        case ContentModel::OptionGroup:
            return "option";
        case ContentModel::Option:
            return "text";
        case ContentModel::Html:
            return "head and body";
        case ContentModel::Head:
            return "title, base, meta, link, style, script and object";
        case ContentModel::Frameset:
            return "frameset, frame and noframes";
        case ContentModel::Empty:
            break;
    }
    return "nothing";
}

bool is_inline(std::size_t element) { return element < ELEMENT_COUNT && INLINE[element]; }
bool is_block(std::size_t element) { return element < ELEMENT_COUNT && BLOCK[element]; }
bool is_head_content(std::size_t element) { return element < ELEMENT_COUNT && HEAD_CONTENT[element]; }

Words excluding_ancestors(std::size_t element) { return Words{EXCLUDERS[element]}; }

bool accepts(ContentModel model, std::size_t child, DtdKind dtd) {
    const bool text = child == TEXT;
    const bool ins_del = child == INS || child == DEL;
    const auto flow = [&] { return text || ins_del || is_inline(child) || is_block(child); };
    switch (model) {
        case ContentModel::Inline:
            return text || ins_del || is_inline(child);
        case ContentModel::Address:
            return text || ins_del || is_inline(child) || child == P;
        case ContentModel::Flow:
            return flow();
        case ContentModel::Body:
            if (dtd == DtdKind::Strict) return ins_del || is_block(child) || child == SCRIPT;
            return flow();
        case ContentModel::Noframes:
            if (dtd == DtdKind::Frameset) return ins_del || child == BODY;
            return flow() || child == BODY;
        case ContentModel::Object:
            return flow() || child == PARAM;
        case ContentModel::Fieldset:
            return flow() || child == LEGEND;
        case ContentModel::Map:
            return ins_del || is_block(child) || child == AREA;
        case ContentModel::List:
            return child == LI;
        case ContentModel::DefinitionList:
            return child == DT || child == DD;
        case ContentModel::Table:
            return child == CAPTION || child == COL || child == COLGROUP || is_row_group(child);
        case ContentModel::ColumnGroup:
            return child == COL;
        case ContentModel::RowGroup:
            return child == TR;
        case ContentModel::Row:
            return is_cell(child);
        case ContentModel::Select:
            return child == OPTGROUP || child == OPTION;
        case ContentModel::OptionGroup:
            return child == OPTION;
        case ContentModel::Option:
            return text;
        case ContentModel::Html:
            return child == HEAD || child == BODY || child == FRAMESET;
        case ContentModel::Head:
            return is_head_content(child);
        case ContentModel::Frameset:
            return child == FRAMESET || child == FRAME || child == NOFRAMES;
        case ContentModel::Empty:
            break;
    }
    return false;
}

// --- Nesting ---

Nesting::Nesting(DtdKind dtd, PageReport& report, const lint_pos::LineIndex& page, Search search)
    : dtd_(dtd), report_(report), page_(page), search_(search) {}

std::string Nesting::position(std::uint64_t offset) const {
    return lint_pos::position_text(page_, static_cast<std::size_t>(offset));
}

void Nesting::append_position(std::string& out, std::uint64_t offset) const {
    lint_pos::append_position(out, page_, static_cast<std::size_t>(offset));
}

std::string Nesting::describe(const OpenElement& element) const {
    std::string out = "<";
    out.append(name_of(element.element)).append(element.implied != 0 ? "> implied at " : "> opened at ");
    out.append(position(element.start));
    return out;
}

void Nesting::push(std::size_t element, std::uint64_t offset, bool implied) {
    open_[element].push_back(static_cast<std::uint32_t>(stack_.size()));
    stack_.push_back({static_cast<std::uint32_t>(element), offset, static_cast<std::uint8_t>(implied ? 1 : 0), 0});
}

OpenElement Nesting::pop() {
    const OpenElement top = stack_.back();
    stack_.pop_back();
    open_[top.element].pop_back();
    if (top.muted != 0) --muted_;
    return top;
}

void Nesting::mute(std::size_t position) {
    OpenElement& element = stack_[position];
    if (element.muted != 0) return;
    element.muted = 1;
    ++muted_;
}

void Nesting::record_end_of_body(std::uint64_t offset, std::size_t element) {
    if (end_of_body_known_) return;
    end_of_body_known_ = true;
    end_of_body_offset_ = offset;
    end_of_body_element_ = static_cast<std::uint32_t>(element);
}

void Nesting::close_top(std::size_t element, std::uint64_t offset) {
    const OpenElement closed = pop();
    last_end_[closed.element] = {LastEnd::BY_ELEMENT, static_cast<std::uint32_t>(element), closed, offset, 1};
    if (closed.element == BODY || closed.element == HTML) record_end_of_body(offset, element);
    if (closed.element == HTML) after_end_ = true;
}

bool Nesting::takes(std::size_t level, std::size_t child) const {
    const ContentModel model = MODELS[level];
    if (child == TEXT) {
        switch (model) {
            case ContentModel::Inline:
            case ContentModel::Address:
            case ContentModel::Flow:
            case ContentModel::Noframes:
            case ContentModel::Object:
            case ContentModel::Fieldset:
            case ContentModel::Option:
            case ContentModel::Html:
                return true;
            case ContentModel::Body:
                return dtd_ != DtdKind::Strict;
            default:
                return false;
        }
    }
    return (level == NOFRAMES && dtd_ == DtdKind::Frameset) || (level == TABLE && (child == TR || is_cell(child))) ||
           (is_row_group(level) && is_cell(child)) || level == HTML || accepts(model, child, dtd_);
}

std::optional<std::size_t> Nesting::find_taker(std::size_t child) const {
    return search_ == Search::ByKind ? find_taker_by_kind(child) : find_taker_by_walk(child);
}

std::optional<std::size_t> Nesting::find_taker_by_walk(std::size_t child) const {
    for (std::size_t level = stack_.size(); level-- > 0;) {
        const std::size_t element = stack_[level].element;
        if (takes(element, child)) return level;
        if (HTML401_ELEMENTS[element].end_optional == 0 || element == BODY || level == 0) return std::nullopt;
    }
    return std::nullopt;
}

// The stack changes only at its top, so the walk down the stack finds the topmost open element
// of a kind that takes the child, unless an element that stops the walk (its end tag required,
// body, or the bottom) lies above it.
std::optional<std::size_t> Nesting::find_taker_by_kind(std::size_t child) const {
    std::optional<std::size_t> taker;
    std::size_t stopper = 0;
    for (std::size_t kind = 0; kind < ELEMENT_COUNT; ++kind) {
        if (open_[kind].empty()) continue;
        const std::size_t top = open_[kind].back();
        if (takes(kind, child)) {
            if (!taker || top > *taker) taker = top;
        } else if ((HTML401_ELEMENTS[kind].end_optional == 0 || kind == BODY) && top > stopper) {
            stopper = top;
        }
    }
    if (taker && *taker >= stopper) return taker;
    return std::nullopt;
}

bool Nesting::place(std::size_t child, std::uint64_t offset) {
    // Each round pushes an implied element, closes at least one, or ends.
    for (;;) {
        if (stack_.empty()) {
            if (after_end_) content_after_end(child, offset);
            if (child == HTML) return true;
            push(HTML, offset, true);
            continue;
        }
        const OpenElement top = stack_.back();
        if (top.element == HTML) {
            if (child == HEAD && !head_seen_ && !body_seen_) {
                head_seen_ = true;
                return true;
            }
            if (child == BODY || child == FRAMESET) {
                if (body_seen_) content_after_end(child, offset);
                body_seen_ = true;
                return true;
            }
            if (is_head_content(child) && !head_seen_ && !body_seen_) {
                head_seen_ = true;
                push(HEAD, offset, true);
                continue;
            }
            if (child == HTML || child == HEAD) {
                check_content_model(child, offset);
                return false;
            }
            if (body_seen_) content_after_end(child, offset);
            body_seen_ = true;
            push(BODY, offset, true);
            continue;
        }
        if (accepts(MODELS[top.element], child, dtd_)) return true;

        const std::optional<std::size_t> taker = find_taker(child);
        if (!taker) break;
        if (*taker + 1 < stack_.size()) {
            while (stack_.size() > *taker + 1) {
                const OpenElement closed = pop();
                last_end_[closed.element] = {child == TEXT ? LastEnd::BY_TEXT : LastEnd::BY_ELEMENT,
                                             static_cast<std::uint32_t>(child == TEXT ? 0 : child), closed, offset, 0};
                if (child != TEXT && (closed.element == BODY || closed.element == HTML)) {
                    record_end_of_body(offset, child);
                }
                if (closed.element == HTML) after_end_ = true;
            }
            continue;
        }
        // The top takes the child by one of the rules beyond its content model.
        if (top.element == TABLE && child == TR) {
            push(TBODY, offset, true);
            continue;
        }
        if (top.element == TABLE && is_cell(child)) {
            check_content_model(child, offset);
            push(TBODY, offset, true);
            push(TR, offset, true);
            return true;
        }
        if (is_row_group(top.element) && is_cell(child)) {
            check_content_model(child, offset);
            push(TR, offset, true);
            return true;
        }
        if (top.element == NOFRAMES && dtd_ == DtdKind::Frameset) {
            push(BODY, offset, true);
            continue;
        }
        return true;
    }
    check_content_model(child, offset);
    return child != TEXT && child != HTML && child != HEAD && child != BODY;
}

void Nesting::check_content_model(std::size_t child, std::uint64_t offset) {
    if (muted_ != 0) return;
    const std::size_t top = stack_.size() - 1;
    const OpenElement parent = stack_[top];
    if (parent.element != HTML && parent.element != HEAD && parent.element != BODY) mute(top);

    const ContentModel model = MODELS[parent.element];
    // Past the cap of its code a finding is only counted: no text is made for it.
    const bool strict_body = parent.element == BODY && dtd_ == DtdKind::Strict && (child == TEXT || is_inline(child));
    const bool block_in_inline = (model == ContentModel::Inline || model == ContentModel::Address) && is_block(child);
    const std::string_view code = strict_body ? "H0212" : block_in_inline ? "H0210" : "H0211";
    if (report_.counted_past_cap(code)) return;
    const std::string child_text = child_words(child);
    const std::string parent_text = describe(parent);
    const std::string_view parent_name = name_of(parent.element);
    const auto fields = [&](Diagnostic& d) {
        if (child != TEXT) d.fields.emplace_back("element", std::string(name_of(child)));
        d.fields.emplace_back("parent", std::string(parent_name));
    };
    if (strict_body) {
        Diagnostic& d = report_.report(
            code, offset, child_text + " is directly in <body>: HTML 4.01 Strict allows only blocks there");
        fields(d);
        d.cause = parent_text + " holds only blocks, script, ins and del in the Strict DTD";
        d.fix = NoteText::fixed("put it in a block such as <p> or <div>");
        return;
    }
    const std::string holds = parent_text + " holds only " + std::string(model_description(model, dtd_));
    if (block_in_inline) {
        Diagnostic& d = report_.report(
            code, offset,
            "the block " + child_text + " is inside the inline element <" + std::string(parent_name) + ">");
        fields(d);
        d.cause = holds;
        d.fix = "close </" + std::string(parent_name) + "> before " + child_text + ", or use an inline element";
        return;
    }
    Diagnostic& d =
        report_.report(code, offset, child_text + " is not allowed in <" + std::string(parent_name) + ">");
    fields(d);
    d.cause = holds;
    if (is_cell(child) && (parent.element == TABLE || is_row_group(parent.element))) {
        d.fix = "add <tr> before " + child_text;
    } else if (child == HTML || child == HEAD || child == BODY) {
        d.fix = NoteText::fixed("remove the tag: a page has one html, one head and one body");
    } else if (child != TEXT) {
        d.fix = "move " + child_text + " into an element that may hold it, or remove it";
    } else {
        d.fix = NoteText::fixed("move the text into an element that may hold it");
    }
}

void Nesting::content_after_end(std::size_t child, std::uint64_t offset) {
    if (after_end_reported_) return;
    after_end_reported_ = true;
    Diagnostic& d = report_.report("H0211", offset, child_words(child) + " comes after the end of the body");
    if (child != TEXT) d.fields.emplace_back("element", std::string(name_of(child)));
    if (end_of_body_known_) {
        d.cause = "</" + std::string(name_of(end_of_body_element_)) + "> at " + position(end_of_body_offset_) +
                  " ends the body";
    }
    d.fix = NoteText::fixed("move it into the body, before </body>");
}

void Nesting::text(std::uint64_t offset) { (void)place(TEXT, offset); }

void Nesting::start_tag(std::size_t element, std::uint64_t offset, bool slash) {
    if (!place(element, offset)) return;
    if (muted_ == 0) {
        const ExcludingNumbers& excluding = EXCLUDING_NUMBERS[element];
        for (std::size_t i = 0; i < excluding.count; ++i) {
            const std::size_t ancestor = excluding.ancestors[i];
            if (open_[ancestor].empty()) continue;
            const std::size_t at = open_[ancestor].back();
            mute(at);
            if (report_.counted_past_cap("H0213")) break;
            const std::string name(name_of(element));
            const std::string ancestor_name(name_of(ancestor));
            Diagnostic& d = report_.report("H0213", offset, "<" + name + "> is not allowed inside <" + ancestor_name + ">");
            d.fields.reserve(2);
            d.fields.emplace_back("element", name);
            d.fields.emplace_back("ancestor", ancestor_name);
            d.cause = "it is inside " + describe(stack_[at]) + ", whose content excludes <" + name + ">";
            d.fix = "move <" + name + "> out of the <" + ancestor_name + ">";
            break;
        }
    }
    if (slash || never_pushed(element)) return;
    for (const CutElement& cut : cut_[element]) unclosed(cut);
    cut_[element].clear();
    push(element, offset, false);
}

void Nesting::end_tag(std::size_t element, std::uint64_t offset) {
    if (HTML401_ELEMENTS[element].empty != 0) {
        if (report_.counted_past_cap("H0204")) return;
        const std::string name(name_of(element));
        Diagnostic& d = report_.report("H0204", offset, "</" + name + "> is the end tag of an empty element");
        d.fields.emplace_back("element", name);
        d.cause = "<" + name + "> is EMPTY in HTML 4.01: it has no end tag";
        d.fix = "remove </" + name + ">";
        return;
    }
    if (!open_[element].empty()) {
        const std::size_t keep = open_[element].back();
        const OpenElement closing = stack_[keep];
        while (stack_.size() > keep + 1) {
            const OpenElement top = stack_.back();
            close_top(element, offset);
            if (HTML401_ELEMENTS[top.element].end_optional == 0) cut_[top.element].push_back({offset, top, closing});
        }
        close_top(element, offset);
        return;
    }
    if (!cut_[element].empty()) {
        const CutElement cut = cut_[element].back();
        cut_[element].pop_back();
        if (report_.counted_past_cap("H0203")) return;
        const std::string name(name_of(element));
        const std::string outer(name_of(cut.closed.element));
        Diagnostic& d = report_.report("H0203", offset, "the elements <" + outer + "> and <" + name + "> overlap");
        d.fields.reserve(2);
        d.fields.emplace_back("element", name);
        d.fields.emplace_back("other", outer);
        d.cause = "<" + name + "> opened at " + position(cut.cut.start) + " is inside <" + outer + "> opened at " +
                  position(cut.closed.start) + ", which </" + outer + "> at " + position(cut.end_tag) + " closes first";
        d.fix = "write </" + name + "> before </" + outer + ">";
        return;
    }
    if (report_.counted_past_cap("H0202")) return;
    const std::string name(name_of(element));
    Diagnostic& d = report_.report("H0202", offset, "the end tag </" + name + "> closes no open element");
    d.fields.emplace_back("element", name);
    const LastEnd& last = last_end_[element];
    if (last.ender_kind == LastEnd::NOTHING_YET) {
        d.cause = "no <" + name + "> is open here";
    } else if (last.by_end_tag != 0 && last.ender == element) {
        d.cause = "the last <" + name + ">, opened at " + position(last.ended.start) + ", is already closed by </" +
                  name + "> at " + position(last.position);
    } else {
        std::string ender;
        if (last.ender_kind == LastEnd::BY_TEXT) {
            ender = "the text at " + position(last.position) + ", which <" + name + "> cannot hold";
        } else if (last.by_end_tag != 0) {
            ender = "</" + std::string(name_of(last.ender)) + "> at " + position(last.position);
        } else {
            ender = "<" + std::string(name_of(last.ender)) + "> at " + position(last.position) + ", which <" + name +
                    "> cannot hold";
        }
        d.cause = "the <" + name + (last.ended.implied != 0 ? "> implied at " : "> opened at ") +
                  position(last.ended.start) + " is already ended by " + ender;
    }
    d.fix = "remove </" + name + ">, or add the <" + name + "> it closes";
}

void Nesting::unclosed(const CutElement& cut) {
    if (report_.counted_past_cap("H0201")) return;
    const std::string_view name = name_of(cut.cut.element);
    const std::string_view closed = name_of(cut.closed.element);
    Diagnostic& d = report_.report("H0201", cut.cut.start, joined({"element <", name, "> is not closed"}));
    d.fields.emplace_back("element", name);
    std::string& cause = d.cause.emplace();
    cause.reserve(80 + 3 * closed.size() + name.size());
    cause.append("</").append(closed).append("> at ");
    append_position(cause, cut.end_tag);
    cause.append(" closes <").append(closed).append("> opened at ");
    append_position(cause, cut.closed.start);
    cause.append(" while <").append(name).append("> opened at ");
    append_position(cause, cut.cut.start);
    cause.append(" is still open");
    d.fix = joined({"add </", name, "> before </", closed, ">"});
}

void Nesting::end_of_page(std::uint64_t offset) {
    for (const OpenElement& open : stack_) {
        if (HTML401_ELEMENTS[open.element].end_optional != 0 || report_.counted_past_cap("H0201")) continue;
        const std::string_view name = name_of(open.element);
        Diagnostic& d = report_.report("H0201", open.start, joined({"element <", name, "> is not closed"}));
        d.fields.emplace_back("element", name);
        std::string& cause = d.cause.emplace();
        cause.reserve(80 + name.size());
        cause.append("the page ends at ");
        append_position(cause, offset);
        cause.append(" while <").append(name).append("> opened at ");
        append_position(cause, open.start);
        cause.append(" is still open");
        d.fix = joined({"add </", name, "> where its content ends"});
    }
    for (std::vector<CutElement>& cuts : cut_) {
        for (const CutElement& cut : cuts) unclosed(cut);
        cuts.clear();
    }
}

}  // namespace quorbel::lint::nest
