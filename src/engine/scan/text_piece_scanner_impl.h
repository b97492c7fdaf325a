// The scanner of one decoded encoding, for the files that make it: each
// encoding's scan and printer are compiled in a file of their own
// (text_piece_scanner_*.cpp), so the four build side by side.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/print/text_run_printer.h"
#include "engine/scan/text_piece_scanner.h"
#include "engine/scan/text_piece_scanner_of.h"
#include "text/cut_bytes.h"
#include "text/text_encoding.h"
#include "text/text_scan.h"

namespace kurvane::detail {
namespace text_piece_scanner {

// The printer copies a run marked ascii in fixed-size blocks from the
// input, past the run's end into the padding behind every range scanned.
static_assert(copy_extent(split_limit) - split_limit <= piece_padding);

template <text::InputEncoding E>
class TextPieceScanner final : public PieceScanner {
public:
    TextPieceScanner(text::ScanSpec spec, const ExtractionSettings& settings, const OutputFormat* format,
                     std::atomic<std::uint64_t>* substituted, ByteSink& sink, std::size_t capacity)
        : rule_(text::cut_rule(spec.encoding, spec.classes, spec.excluded)), tables_(std::move(spec)),
          out_(tables_, settings, format, sink, capacity), key_(static_cast<unsigned char>(settings.xor_value)),
          substituted_(substituted),
          other_readings_(E == text::InputEncoding::euc_jp && format != nullptr && format->text.on) {}

    bool allocated() const { return out_.allocated(); }

    std::size_t scan(unsigned char* b, std::size_t carry, std::size_t got, bool last, std::size_t,
                     std::uint64_t base) override {
        if (key_ != 0)
            for (std::size_t k = carry; k < carry + got; ++k) b[k] = static_cast<unsigned char>(b[k] ^ key_);
        if (fresh_) {
            out_.begin_stretch();
            fresh_ = false;
        }
        const std::size_t size = carry + got;
        const std::size_t first = first_cut(b, size);
        if (!last && first == 0) {
            hold(b, size, base);
            if (held_.size() >= max_uncut) scan_held();
            return 0;
        }
        // The bytes held go on up to the first cut; from there the piece is
        // scanned where it lies, up to its last cut or its end.
        const std::size_t upto = first == 0 ? size : first;
        if (held_.empty()) {
            scan_range(b, upto, base);
        } else {
            hold(b, upto, base);
            scan_held();
        }
        const std::size_t stop = last ? size : std::max(last_cut(b, size), upto);
        scan_range(b + upto, stop - upto, base + upto);
        if (last) {
            out_.end_stretch();
            fresh_ = true;
        } else {
            hold(b + stop, size - stop, base + stop);
        }
        return 0;
    }
    bool flush() override {
        if (substituted_ != nullptr) {
            substituted_->fetch_add(out_.substituted() - counted_, std::memory_order_relaxed);
            counted_ = out_.substituted();
        }
        return out_.flush();
    }
    bool failed() const override { return out_.failed(); }
    std::uint64_t written() const override { return out_.written(); }
    StretchOutput stretch_output() const override { return out_.stretch_output(); }
    std::uint64_t substituted() const override { return out_.substituted(); }

private:
    std::size_t first_cut(const unsigned char* b, std::size_t size) const {
        for (std::size_t k = 1; k < size; ++k)
            if (text::is_cut(rule_, b, size, k)) return k;
        return 0;
    }
    std::size_t last_cut(const unsigned char* b, std::size_t size) const {
        for (std::size_t k = size; k-- > 1;)
            if (text::is_cut(rule_, b, size, k)) return k;
        return 0;
    }
    void hold(const unsigned char* b, std::size_t n, std::uint64_t base) {
        if (held_.empty()) held_base_ = base;
        held_.insert(held_.end(), b, b + n);
    }
    void scan_held() {
        // Held bytes are scanned with the padding a piece has after them.
        const std::size_t n = held_.size();
        held_.resize(n + piece_padding);
        scan_range(held_.data(), n, held_base_);
        held_.clear();
    }
    // The scan's sink, inlined into its loop: most runs are a few bytes, and
    // a call each cost a fifth of the pass.
    struct Sink {
        TextPieceScanner& scanner;
        const unsigned char* p;
        std::size_t n;
        std::uint64_t base;
        [[gnu::always_inline]] void operator()(const text::FoundRun& run) {
            if constexpr (E == text::InputEncoding::euc_jp) {
                if (scanner.other_readings_) {
                    text::FoundRun other;
                    scanner.out_.run(run, scanner.other_reading(p, n, base, run, other) ? &other : nullptr);
                    return;
                }
            }
            scanner.out_.run(run);
        }
        // A run of ASCII has no other reading: none of its bytes is a lead.
        template <class One>
        [[gnu::always_inline]] void ascii_runs(const unsigned char* data, std::uint64_t at, const text::AsciiRuns& runs,
                                               One&& one) {
            scanner.out_.ascii_runs(data, at, runs, one);
        }
        template <class One>
        [[gnu::always_inline]] void utf16_runs(const unsigned char* data, std::uint64_t at, const text::Utf16Runs& runs,
                                               One&& one) {
            scanner.out_.utf16_runs(data, at, runs, one);
        }
    };
    void scan_range(const unsigned char* p, std::size_t n, std::uint64_t base) {
        text::scan_text_as<E>(tables_, {p, n}, base, Sink{*this, p, n, base});
    }
    // In EUC-JP a byte of data before a text may take its first byte as a
    // trail, and every character after is read across two. The other
    // reading of a run starts after the lead of one of its double-byte
    // characters; the longest one is offered (the scan of [p, p + n) holds
    // it whole: a cut ends every reading). For the text filter only, which
    // keeps the reading that scores better.
    std::size_t chain_end(const unsigned char* p, std::size_t n, std::size_t i, std::uint64_t& kept) const {
        kept = 0;
        while (i < n) {
            const text::Decoded d = text::decode_euc_jp(p + i, n - i);
            const text::CharRole role = d.valid() ? tables_.role(d.value) : text::CharRole::none;
            if (role == text::CharRole::none) break;
            kept += role == text::CharRole::kept ? d.length : 0;
            i += d.length;
        }
        return i;
    }
    bool other_reading(const unsigned char* p, std::size_t n, std::uint64_t base, const text::FoundRun& run,
                       text::FoundRun& other) const {
        if (!other_readings_) return false;
        const std::size_t start = static_cast<std::size_t>(run.offset - base);
        const std::size_t end = start + run.bytes.size();
        std::size_t best_start = 0;
        std::size_t best_end = 0;
        std::uint64_t best_kept = 0;
        // A reading from a later point of the one before is part of it.
        std::size_t reached = start;
        for (std::size_t i = start; i < end;) {
            const text::Decoded d = text::decode_euc_jp(p + i, n - i);
            if (d.length == 2 && i + 1 >= reached) {
                std::uint64_t kept = 0;
                const std::size_t e = chain_end(p, n, i + 1, kept);
                if (kept > 0 && e - (i + 1) > best_end - best_start) {
                    best_start = i + 1;
                    best_end = e;
                    best_kept = kept;
                }
                reached = e;
            }
            i += std::max<std::uint32_t>(d.length, 1);
        }
        if (best_kept == 0) return false;
        other = {base + best_start, {p + best_start, best_end - best_start}, best_kept, -1};
        return true;
    }

    const text::CutRule rule_;
    const text::ScanTables tables_;
    TextRunPrinter out_;
    const unsigned char key_;
    bool fresh_ = true;
    // Input after the last cut scanned, from offset held_base_ on.
    std::vector<unsigned char> held_;
    std::uint64_t held_base_ = 0;
    std::atomic<std::uint64_t>* const substituted_;
    std::uint64_t counted_ = 0;  // of out_.substituted(), added to *substituted_
    const bool other_readings_;
};

}  // namespace text_piece_scanner

template <text::InputEncoding E>
std::unique_ptr<PieceScanner> make_text_piece_scanner_of(text::ScanSpec spec, const ExtractionSettings& settings,
                                                         const OutputFormat* format,
                                                         std::atomic<std::uint64_t>* substituted, ByteSink& sink,
                                                         std::size_t output_buffer_size) {
    auto scanner = std::make_unique<text_piece_scanner::TextPieceScanner<E>>(std::move(spec), settings, format,
                                                                             substituted, sink, output_buffer_size);
    if (!scanner->allocated()) return nullptr;
    return scanner;
}

}  // namespace kurvane::detail
