#pragma once
// The decoder of the record compressor: reads a code description (the model of a record),
// then decodes the coded pieces written with that code. The bytes come from documents we did
// not write: every read is bounds-checked and every fault answers false.

#include <cstddef>
#include <memory>

#include "quorbel_format/bytes.hpp"

namespace quorbel_format::deflate {

class PieceDecoder {
public:
    PieceDecoder();
    ~PieceDecoder();
    PieceDecoder(const PieceDecoder&) = delete;
    PieceDecoder& operator=(const PieceDecoder&) = delete;

    // Reads a code description, padded and stored as the record holds it; false when it does
    // not describe a usable code. Replaces the code read before.
    [[nodiscard]] bool read_model(ByteView segment);
    // Decodes one coded piece (padded and stored as the record holds it) with the code read
    // last and appends its text to out; false when it does not decode or its text would pass
    // `max` bytes. On false, out may hold part of the piece.
    [[nodiscard]] bool inflate(ByteView segment, std::size_t max, Bytes& out);

private:
    struct Model;
    std::unique_ptr<Model> model_;
};

}  // namespace quorbel_format::deflate
