#include "engine/scan/text_piece_scanner.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/print/printer.h"
#include "engine/scan/text_piece_scanner_of.h"
#include "text/text_encoding.h"

namespace kurvane::detail {
namespace {

// The settings record's class flags, in the order of the classes.
constexpr std::int32_t ExtractionSettings::*class_flags[] = {
    &ExtractionSettings::half_digits,   &ExtractionSettings::half_upper,   &ExtractionSettings::half_lower,
    &ExtractionSettings::half_katakana, &ExtractionSettings::half_symbols, &ExtractionSettings::full_hiragana,
    &ExtractionSettings::full_katakana, &ExtractionSettings::full_kanji,   &ExtractionSettings::full_digits,
    &ExtractionSettings::full_upper,    &ExtractionSettings::full_lower,   &ExtractionSettings::full_cyrillic,
    &ExtractionSettings::full_greek,    &ExtractionSettings::full_symbols,
};
static_assert(std::size(class_flags) + 1 == text::text_class_count, "one flag per class after `none`");

text::ClassSet classes_of(const ExtractionSettings& settings) {
    text::ClassSet set;
    for (std::size_t k = 0; k < std::size(class_flags); ++k)
        if (settings.*class_flags[k] != 0) set.add(static_cast<text::TextClass>(k + 1));
    return set;
}

std::vector<char32_t> excluded_of(const ExtractionSettings& settings) {
    std::vector<char32_t> chars;
    for (const auto& pair : settings.excluded_pairs) {
        if (pair[0] == 0) continue;
        if (const char32_t u = text::cp932_double_char(pair[0], pair[1]); u != 0) chars.push_back(u);
    }
    return chars;
}

// An exempt string as characters; empty when its bytes are not all
// characters of code page 932.
std::u32string exempt_chars(const unsigned char (&entry)[exempt_string_width]) {
    const std::size_t n = static_cast<std::size_t>(
        std::find(entry, entry + exempt_string_max, 0) - entry);
    const std::string utf8 = text::cp932_to_utf8(std::string_view(reinterpret_cast<const char*>(entry), n));
    std::u32string chars;
    for (std::size_t k = 0; k < utf8.size();) {
        const text::Utf8Char c = text::next_utf8(utf8, k);
        if (c.value == text::replacement_char) return {};
        chars += c.value;
        k += c.length;
    }
    return chars;
}

// A split is what the whole run writes when it keeps more than split_limit
// bytes, whatever the minimum: the scan passes such runs to the printer,
// which applies the minimum to what follows the last split.
constexpr std::uint32_t longest_unsplit = static_cast<std::uint32_t>(split_limit) + 1;


}  // namespace

text::ScanSpec scan_spec_for(const ExtractionSettings& settings, text::InputEncoding encoding, bool text_filter) {
    text::ScanSpec spec;
    spec.encoding = encoding;
    spec.classes = classes_of(settings);
    spec.min_length = text_filter ? 1 : std::min(settings.min_length, longest_unsplit);
    spec.excluded = excluded_of(settings);
    spec.keep_overlaps = text_filter;
    if (!text_filter) {
        // The settings file holds a slot for every exempt string, most of
        // them empty; an empty one matches nothing, and leaving it out lets
        // a scan with none at all drop short runs without reading them.
        for (const auto& entry : settings.exempt_strings) {
            std::u32string chars = exempt_chars(entry);
            if (!chars.empty()) spec.exempt.push_back(std::move(chars));
        }
    }
    return spec;
}

text::CutRule cut_rule_for(const ExtractionSettings& settings, text::InputEncoding encoding) {
    const std::vector<char32_t> excluded = excluded_of(settings);
    return text::cut_rule(encoding, classes_of(settings), excluded);
}

std::unique_ptr<PieceScanner> make_text_piece_scanner(text::InputEncoding encoding,
                                                      const ExtractionSettings& settings,
                                                      const OutputFormat* format,
                                                      std::atomic<std::uint64_t>* substituted, ByteSink& sink,
                                                      std::size_t output_buffer_size) {
    using E = text::InputEncoding;
    decltype(&make_text_piece_scanner_of<E::utf8>) make = nullptr;
    switch (encoding) {
        case E::euc_jp: make = make_text_piece_scanner_of<E::euc_jp>; break;
        case E::utf8: make = make_text_piece_scanner_of<E::utf8>; break;
        case E::utf16le: make = make_text_piece_scanner_of<E::utf16le>; break;
        case E::utf16be: make = make_text_piece_scanner_of<E::utf16be>; break;
        case E::cp932: return nullptr;  // the pass has a scan of its own
    }
    const bool filter = format != nullptr && format->text.on;
    try {
        return make(scan_spec_for(settings, encoding, filter), settings, format, substituted, sink,
                    output_buffer_size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace kurvane::detail
