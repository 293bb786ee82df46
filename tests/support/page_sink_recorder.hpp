#pragma once
// A PageSink for tests that writes one line per call, so that a whole page loop compares as
// one string:
//   Html #0 depth 0 from - DIR/a.htm 12 bytes
//   Skipped #3 depth 2 from 1 DIR/sub/c.htm
//   image_unloaded DIR/a.gif -2080374780
// The outcome, the page number, the depth, the referrer ("-" for none), the address and, for
// Html and Text, the size of the bytes shown. Every occurrence of `folder` in an address is
// written "DIR".

#include <string>
#include <utility>

#include "conv/link/files.hpp"
#include "conv/sink.hpp"
#include "support/temp_dir.hpp"
#include "text.hpp"

namespace quorbel::test {

class SinkRecorder : public conv::PageSink {
public:
    explicit SinkRecorder(std::string folder = {}) : folder_(std::move(folder)) {}

    std::string lines;  // every call, each line ended by '\n'

    void page(const conv::ObservedPage& page) override;
    void image_unloaded(quorbel_format::ByteView address, std::int32_t code) override;

private:
    [[nodiscard]] std::string shown(quorbel_format::ByteView address) const;
    std::string folder_;
};

// The form in which the page loop registers the files of a folder: its file URL, lower case.
inline std::string folder_key(const TempDir& dir) {
    return text::ascii_lowered(*conv::link::source_url(dir.path().native()));
}

inline const char* outcome_name(conv::PageOutcome outcome) {
    switch (outcome) {
        case conv::PageOutcome::Html: return "Html";
        case conv::PageOutcome::Text: return "Text";
        case conv::PageOutcome::Unopened: return "Unopened";
        case conv::PageOutcome::Untyped: return "Untyped";
        case conv::PageOutcome::Skipped: return "Skipped";
        case conv::PageOutcome::SameFile: return "SameFile";
        case conv::PageOutcome::Elsewhere: return "Elsewhere";
    }
    return "?";
}

inline std::string SinkRecorder::shown(quorbel_format::ByteView address) const {
    std::string text(quorbel_format::as_chars(address));
    if (folder_.empty()) return text;
    for (std::size_t at = text.find(folder_); at != std::string::npos; at = text.find(folder_, at + 3)) {
        text.replace(at, folder_.size(), "DIR");
    }
    return text;
}

inline void SinkRecorder::page(const conv::ObservedPage& page) {
    lines += outcome_name(page.outcome);
    lines += " #" + std::to_string(page.page_number) + " depth " + std::to_string(page.depth) + " from ";
    lines += page.referrer == 0xFFFFFFFFu ? std::string("-") : std::to_string(page.referrer);
    lines += " " + shown(page.address);
    if (page.bytes) lines += " " + std::to_string(page.bytes->size()) + " bytes";
    if (page.same_as) lines += " same as " + shown(*page.same_as);
    if (page.outside) lines += " outside at " + std::string(*page.outside);
    lines += "\n";
}

inline void SinkRecorder::image_unloaded(quorbel_format::ByteView address, std::int32_t code) {
    lines += "image_unloaded " + shown(address) + " " + std::to_string(code) + "\n";
}

}  // namespace quorbel::test
