#include "platform/vpc/front/terminal_pixels.h"

#include <chafa.h>

#include <memory>

namespace vpc {
namespace {

struct TermInfoUnref {
  void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};

}  // namespace

TerminalKind detect_terminal(char** environment) {
  const std::unique_ptr<ChafaTermInfo, TermInfoUnref> info(
      chafa_term_db_detect(chafa_term_db_get_default(), environment));
  const auto has = [&](ChafaTermSeq seq) { return chafa_term_info_have_seq(info.get(), seq); };
  TerminalKind kind;
  if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    kind.pixels = TerminalPixels::kitty;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    kind.pixels = TerminalPixels::iterm;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    kind.pixels = TerminalPixels::sixel;
  }
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
    kind.colours = TerminalColours::direct;
  } else if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    kind.colours = TerminalColours::indexed_256;
  } else {
    kind.colours = TerminalColours::indexed_16;
  }
  return kind;
}

}  // namespace vpc
