// The scanner of UTF-8 input.
#include "engine/scan/text_piece_scanner_impl.h"

namespace kurvane::detail {

KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::utf8);

}  // namespace kurvane::detail
