// The scanner of each decoded encoding, made in a file of its own
// (text_piece_scanner_*.cpp) and chosen by make_text_piece_scanner.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/extraction_settings.h"
#include "engine/output_format.h"
#include "engine/scan/extract_pass.h"
#include "text/input_encoding.h"
#include "text/scan_tables.h"

namespace kurvane::detail {

// make_text_piece_scanner for encoding E, with the ScanSpec it scans by; throws
// std::bad_alloc where the scanner's memory is not to be had.
template <text::InputEncoding E>
std::unique_ptr<PieceScanner> make_text_piece_scanner_of(text::ScanSpec spec, const ExtractionSettings& settings,
                                                         const OutputFormat* format,
                                                         std::atomic<std::uint64_t>* substituted, ByteSink& sink,
                                                         std::size_t output_buffer_size);

#define KURVANE_TEXT_PIECE_SCANNER_OF(E)                                                                           \
    template std::unique_ptr<PieceScanner> make_text_piece_scanner_of<E>(                                          \
        text::ScanSpec, const ExtractionSettings&, const OutputFormat*, std::atomic<std::uint64_t>*, ByteSink&, \
        std::size_t)

extern KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::euc_jp);
extern KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf8);
extern KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf16le);
extern KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf16be);

}  // namespace kurvane::detail
