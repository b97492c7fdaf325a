// The scanner of UTF-16BE input.
#include "engine/scan/text_piece_scanner_impl.h"

namespace kurvane::detail {

KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf16be);

}  // namespace kurvane::detail
