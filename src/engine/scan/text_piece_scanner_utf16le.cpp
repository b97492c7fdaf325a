// The scanner of UTF-16LE input.
#include "engine/scan/text_piece_scanner_impl.h"

namespace kurvane::detail {

KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf16le);

}  // namespace kurvane::detail
