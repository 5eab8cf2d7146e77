// The page: the visitor's choice (the form, kept in the address's query), the DOS session for
// it (session.js), and js-dos's player running it from this server's own files. The player's
// command interface and the session's progress (whether keys reach DOS yet, how each program
// ended) are on window.noisePage for the browser test.
"use strict";

(function () {
  const PROGRAMS = { NOISE: "NOISE.EXE", TESTCARD: "TESTCARD.EXE", VBEINFO: "VBEINFO.EXE" };
  const SIZES = ["320x200", "640x480", "800x600", "1024x768"];
  const NAMES = { dosbox: "DOSBox", dosboxX: "DOSBox-X" };

  // The choice from the query, each value checked against the form's own: nothing else reaches
  // the DOS command line.
  function choice() {
    const query = new URLSearchParams(location.search);
    const form = document.getElementById("choice");
    const pick = (name, allowed, fallback) => {
      const value = query.get(name);
      const chosen = allowed.includes(value) ? value : fallback;
      form.elements[name].value = chosen;
      return chosen;
    };
    const frames = query.get("frames") ?? "";
    const c = {
      program: pick("program", Object.keys(PROGRAMS), "NOISE"),
      size: pick("size", SIZES, "640x480"),
      backend: pick("backend", noiseSession.BACKENDS, "dosboxX"),
      machine: pick("machine", noiseSession.MACHINES, "svga_s3"),
      frames: /^[0-9]{1,9}$/.test(frames) ? String(Number(frames)) : null,
    };
    form.elements.frames.value = c.frames ?? "";
    return c;
  }

  const status = (text, kind) => {
    const p = document.getElementById("status");
    p.textContent = text;
    p.className = kind ?? "";
  };

  async function start() {
    const c = choice();
    const exe = PROGRAMS[c.program];
    const words = [exe];
    if (c.frames !== null) words.push("--frames", c.frames);
    if (c.program !== "NOISE") words.push(c.size);
    const command = words.join(" ");
    const s = noiseSession.dosSession({ commands: [command], backend: c.backend, machine: c.machine });

    const files = ["DPMIHOST.EXE", exe];
    const initFs = await Promise.all(files.map(async (name) => {
      const response = await fetch(`dos/${name}`);
      if (!response.ok) throw new Error(`dos/${name}: ${response.status} ${response.statusText}`);
      return { path: name, contents: new Uint8Array(await response.arrayBuffer()) };
    }));
    for (const [name, text] of Object.entries(s.files)) {
      initFs.push({ path: name, contents: new TextEncoder().encode(text) });
    }

    const page = { choice: c, command, ci: null, keys: false, ended: [], console: "" };
    window.noisePage = page;
    status(`Starting ${command} on ${NAMES[c.backend]}...`);
    let text = "";
    const player = Dos(document.getElementById("player"), {
      dosboxConf: s.conf,
      initFs,
      pathPrefix: "jsdos/emulators/",
      backend: c.backend,
      backendLocked: true,
      autoStart: true,
      kiosk: true,
      renderBackend: "canvas",
      imageRendering: "pixelated",
      renderAspect: "AsIs",
      mouseCapture: false,
      onEvent: (event, ci) => {
        if (event !== "ci-ready") return;
        page.ci = ci;
        // The player is ready before the emulated PC is: DOSBox-X's starts after this and drops
        // a key pressed before its DOS runs, and while the batch file still runs after the
        // host, DOSBox's shell can take a key too. The host's line "DPMIHOST ended ...", the
        // last the console shows before the program starts, says keys reach the program.
        status(`Starting DOS on ${NAMES[c.backend]}: keys are taken once ${exe} runs.`);
        ci.events().onStdout((message) => {
          text += message.replace(/\x1b\[[0-9;]*m/g, "");
          page.console += message;
          let newline;
          while ((newline = text.indexOf("\n")) >= 0) {
            const line = text.slice(0, newline).replace(/\r$/, "");
            text = text.slice(newline + 1);
            const ended = noiseSession.ENDED.exec(line);
            if (!ended) continue;
            if (ended[1] === "DPMIHOST" && !page.keys) {
              page.keys = true;
              status(`${command} on ${NAMES[c.backend]}: press a key in the picture to end it.`);
            }
            page.ended.push({ name: ended[1], errorlevel: Number(ended[2]) });
            if (ended[1] === exe) {
              status(`${exe} ended: errorlevel ${ended[2]}.`, "ended");
            } else if (ended[2] !== "0") {
              status(`${ended[1]} ended: errorlevel ${ended[2]}.`, "failed");
            }
          }
        });
      },
    });
    // Nothing of the player's cloud: this page works offline.
    player.setNoCloud(true);
  }

  start().catch((e) => status(`Could not start: ${e.message}`, "failed"));
})();
