// The hostile DPMI client (fixtures/dos/hostile.asm, assembled into HOSTILE.BIN): one program,
// its command tail naming what it does to the host, and how each case must end under
// DPMIHOST in DOSBox and under dosrun. Nothing a client does may kill or hang the machine:
// each ends with a status, and a message where the host ended it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dos_executable.h"
#include "program_runs.h"

namespace testing_support {

struct HostileClient {
  const char* name;     // the command tail, and the DOSBox step's label
  int status;           // a refused call's error code's low byte, or as hostile.asm says
  const char* message;  // in the host's message on standard error; "" for none
  // Under dosrun, where the case applies: it needs no real-mode code of its own and no
  // second DOS program.
  bool under_dosrun;
};

// Statuses: 22h/21h the error codes 8022h/8021h; EEh the call was served and the client went
// on; 3 the client faulted (or nested too deep); 106 the child's stub could not switch modes,
// having found itself through the inherited environment.
inline const std::vector<HostileClient>& hostile_clients() {
  static const std::vector<HostileClient> cases = {
      {"FREECS", 0x22, "", true},                  // 0001h on its own CS
      {"FREESS", 0x22, "", true},                  // on its own SS
      {"CSDATA", 0x21, "", true},                  // 0009h making CS a data segment
      {"SSCODE", 0x21, "", true},                  // SS a code segment
      {"CSLIMIT", 0x21, "", true},                 // 0008h: CS's limit below EIP
      {"DSGONE", 3, "segment not present", true},  // 0009h: DS not present, then loaded
      {"BLKWRAP", 0x21, "", true},                 // 0300h's block at DS:FFFFFFFFh
      {"STKPAST", 0x21, "", true},                 // 0300h copying words past SS's limit
      {"TFINT", 3, "debug exception", true},       // TF, then a reflected INT 21h
      {"TFBLOCK", 0xEE, "", true},                 // TF in 0300h's block
      {"TFIRQ", 3, "debug exception", false},      // TF with the timer's IRQ waiting
      {"INT20", 0, "", true},
      {"EXIT00", 0, "", true},                    // INT 21h AH=00h
      {"RMINT20", 0, "", true},                   // INT 20h through 0300h
      {"KEEP", 5, "cannot stay resident", true},  // INT 21h AX=3105h
      {"INT27", 0, "cannot stay resident", true},
      {"NEST", 3, "nested deeper than the host's real-mode stack holds", false},
      {"HOSTSTK", 0x21, "", false},  // 0300h with its real-mode stack in the host's segment
      {"EXEC", 106, "", false},      // 0300h INT 21h 4B00h of itself, environment inherited
  };
  return cases;
}

// HOSTILE.EXE: the assembled client behind the builder's stub.
inline std::vector<std::byte> hostile_executable() {
  const std::string text = read_file(std::string(TEST_DOS_FIXTURES) + "/HOSTILE.BIN");
  DosImage image;
  image.text.assign(text.begin(), text.end());
  while (image.text.size() % 4 != 0) image.text.push_back(0x90);
  return build_executable(image);
}

}  // namespace testing_support
