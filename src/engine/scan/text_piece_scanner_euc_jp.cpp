// The scanner of EUC-JP input.
#include "engine/scan/text_piece_scanner_impl.h"

namespace kurvane::detail {

KURVANE_TEXT_PIECE_SCANNER_OF(text::InputEncoding::euc_jp);

}  // namespace kurvane::detail
