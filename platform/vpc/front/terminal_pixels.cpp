/*
 * Matches an environment against chafa's terminal database and reduces the sequences found there
 * to one way of drawing and one colour depth, without querying the terminal itself.
 */
#include "platform/vpc/front/terminal_pixels.h"

#include <chafa.h>

#include <memory>
#include <string_view>

namespace vpc {
namespace {

// Detection hands back a reference that the caller owns; this drops it on every way out of the
// function.
struct TermInfoUnref {
  void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
};

// COLORTERM=truecolor or 24bit: what terminals with direct colour set, whatever TERM says
// (xterm and tmux keep TERM names whose entries have 256 colours).
bool says_direct_colour(char** environment) {
  // A null environment counts as empty. The whole entry must match, case included, so
  // COLORTERM=Truecolor does not count.
  for (char** variable = environment; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (text == "COLORTERM=truecolor" || text == "COLORTERM=24bit") return true;
  }
  return false;
}

}  // namespace

TerminalKind detect_terminal(char** environment) {
  const std::unique_ptr<ChafaTermInfo, TermInfoUnref> info(
      chafa_term_db_detect(chafa_term_db_get_default(), environment));
  const auto has = [&](ChafaTermSeq seq) { return chafa_term_info_have_seq(info.get(), seq); };
  TerminalKind kind;
  // With no branch taken, pixels keeps its default, symbols.
  if (has(CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
    kind.pixels = TerminalPixels::kitty;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_ITERM2_IMAGE)) {
    kind.pixels = TerminalPixels::iterm;
  } else if (has(CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
    kind.pixels = TerminalPixels::sixel;
  }
  // Tested before 256 colours, so TERM=xterm-256color with COLORTERM=truecolor gives direct.
  if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT) || says_direct_colour(environment)) {
    kind.colours = TerminalColours::direct;
  } else if (has(CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
    kind.colours = TerminalColours::indexed_256;
  } else {
    kind.colours = TerminalColours::indexed_16;
  }
  return kind;
}

}  // namespace vpc
