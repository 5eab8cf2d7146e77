// A DOS session on js-dos's DOSBox or DOSBox-X: the configuration, and the batch file that
// loads the DPMI host, runs each command and says how each ended on the console
// ("NAME ended with errorlevel N"), which the page shows and scripts/jsdos-run reads. Loaded
// by the page as a script and by Node.js with require().
"use strict";

(function (exports) {
  const BACKENDS = ["dosbox", "dosboxX"];
  const MACHINES = ["svga_s3", "vesa_nolfb", "vesa_oldvbe"];
  const ENDED = /^(\S+) ended with errorlevel (\d+)\s*$/;

  // STATUS.BAT NAME: the errorlevel on the console. The shell has no FOR and IF ERRORLEVEL N
  // holds for N and above, so the levels are tried from the top.
  function statusBatch() {
    const lines = ["@echo off"];
    for (let n = 255; n > 0; n--) lines.push(`if errorlevel ${n} goto l${n}`);
    lines.push("goto l0");
    for (let n = 255; n >= 0; n--) lines.push(`:l${n}`, `echo %1 ended with errorlevel ${n}`, "goto end");
    lines.push(":end");
    return lines.join("\r\n") + "\r\n";
  }

  // commands: DOS command lines, run one after the other after the host is loaded (unless
  // host is false). Returns the files of the session's drive C and its dosbox.conf.
  function dosSession({ commands, host = true, backend = "dosboxX", machine = "svga_s3",
                        cputype = "auto", core = "auto", memory = 32 }) {
    if (!BACKENDS.includes(backend)) throw new Error(`no backend ${backend}`);
    if (!MACHINES.includes(machine)) throw new Error(`no machine ${machine}`);
    const steps = (host ? ["DPMIHOST"] : []).concat(commands);
    const run = ["@echo off"];
    for (const line of steps) {
      run.push(line, `call STATUS.BAT ${line.split(" ")[0].toUpperCase()}`);
    }
    return {
      files: { "RUN.BAT": run.join("\r\n") + "\r\n", "STATUS.BAT": statusBatch() },
      conf: dosboxConf({ backend, machine, cputype, core, memory, autoexec: ["call RUN.BAT"] }),
    };
  }

  // A boot floppy's session: its image as BOOT.IMG, booted from drive C.
  function bootSession({ backend = "dosboxX", machine = "svga_s3", cputype = "auto",
                         core = "auto", memory = 32 }) {
    return { files: {}, conf: dosboxConf({ backend, machine, cputype, core, memory,
                                           autoexec: ["boot BOOT.IMG"] }) };
  }

  function dosboxConf({ backend, machine, cputype, core, memory, autoexec }) {
    const lines = [
      "[dosbox]", `machine=${machine}`, `memsize=${memory}`,
      "[cpu]", `core=${core}`, `cputype=${cputype}`, "cycles=max",
      "[mixer]", "nosound=true",
      "[sblaster]", "sbtype=none",
      "[speaker]", "pcspeaker=false",
    ];
    // COM1 into a file of drive C: the handshake and the exit status of a boot floppy's
    // program. js-dos's DOSBox has no such serial device.
    if (backend === "dosboxX") lines.push("[serial]", "serial1=file file:COM1.TXT");
    lines.push("[autoexec]", "echo off", "mount c .", "c:", ...autoexec);
    return lines.join("\n") + "\n";
  }

  exports.BACKENDS = BACKENDS;
  exports.MACHINES = MACHINES;
  exports.ENDED = ENDED;
  exports.dosSession = dosSession;
  exports.bootSession = bootSession;
})(typeof module === "object" ? module.exports : (globalThis.noiseSession = {}));
