// js-dos's emulators (DOSBox and DOSBox-X built for WebAssembly) under Node.js, headless. The
// package is ES modules by its package.json while its loader require()s the wasm glue, so the
// glue is copied as .cjs into a folder of the caller's, beside links to the .wasm files it
// reads from its own folder; screenshot() needs an ImageData class, which Node.js lacks.
"use strict";
const fs = require("fs");
const path = require("path");

const DIST = path.join(__dirname, "..", "node_modules", "js-dos", "dist", "emulators");

if (typeof globalThis.ImageData === "undefined") {
  globalThis.ImageData = class ImageData {
    constructor(data, width, height) {
      this.data = data;
      this.width = width;
      this.height = height;
    }
  };
}

// folder: an empty folder that outlives the session.
function loadEmulators(folder) {
  if (!fs.existsSync(path.join(DIST, "emulators.js"))) {
    throw new Error(`${DIST}: js-dos is not installed (scripts/install-deps installs it)`);
  }
  for (const name of ["wdosbox", "wdosbox-x"]) {
    fs.copyFileSync(path.join(DIST, `${name}.js`), path.join(folder, `${name}.cjs`));
    fs.symlinkSync(path.join(DIST, `${name}.wasm`), path.join(folder, `${name}.wasm`));
  }
  fs.copyFileSync(path.join(DIST, "emulators.js"), path.join(folder, "emulators.cjs"));
  require(path.join(folder, "emulators.cjs"));
  const emulators = globalThis.emulators;
  emulators.pathPrefix = folder + path.sep;
  emulators.wdosboxJs = "wdosbox.cjs";
  emulators.wdosboxxJs = "wdosbox-x.cjs";
  return emulators;
}

module.exports = { loadEmulators };
