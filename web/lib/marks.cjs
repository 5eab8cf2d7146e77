// Marks: the pixels by which a screen is known to show frame N (a test computes them from the
// frames the program draws): "WxH:x,y,RRGGBB,MASK;..." for a screen of W x H pixels (the
// mode's); a mark holds where the screen's pixel, ANDed with MASK (per channel, e.g. FC for a
// DAC's 6 bits), equals RRGGBB ANDed with it.
"use strict";

function parseMarks(text) {
  const [, w, h, list] = /^(\d+)x(\d+):(.*)$/.exec(text) ?? [];
  if (list === undefined) throw new Error(`not marks (WxH:x,y,RRGGBB,MASK;...): ${text}`);
  const marks = list.split(";").filter((m) => m !== "").map((m) => {
    const [x, y, rgb, mask] = m.split(",");
    if (!/^\d+$/.test(x) || !/^\d+$/.test(y) || !/^[0-9a-fA-F]{6}$/.test(rgb) ||
        !/^[0-9a-fA-F]{2}$/.test(mask ?? "")) {
      throw new Error(`not a mark (x,y,RRGGBB,MASK): ${m}`);
    }
    const v = parseInt(rgb, 16);
    return { x: Number(x), y: Number(y), rgb: [v >> 16, (v >> 8) & 0xff, v & 0xff],
             mask: parseInt(mask, 16) };
  });
  if (marks.length === 0) throw new Error("no marks");
  return { width: Number(w), height: Number(h), marks };
}

// Whether a screen of width x height (channels bytes a pixel) shows every mark. The screen
// may be the marks' size or a whole multiple of it (DOSBox-X doubles 320x200's lines and
// pixels), each mark then sampled at its first screen pixel; a screen of any other size (the
// text mode before the program's, say) shows none.
function marksHold(marks, width, height, pixels, channels) {
  const scale = width / marks.width;
  if (!Number.isInteger(scale) || scale < 1 || height !== marks.height * scale) return false;
  return marks.marks.every(({ x, y, rgb, mask }) => {
    const at = (y * scale * width + x * scale) * channels;
    return x < marks.width && y < marks.height &&
      rgb.every((v, i) => ((pixels[at + i] ^ v) & mask) === 0);
  });
}

module.exports = { parseMarks, marksHold };
