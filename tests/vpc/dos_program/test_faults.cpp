// Faults: what stops a program, named with the file, EIP and the address; and the hostile
// programs, which end with their status or such a fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vpc/dos_program/fault_cases.h"
#include "vpc/dos_program/hostile_cases.h"
#include "vpc/dos_program/program_run.h"

namespace {

using namespace testing_support;

class DosProgramFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DosProgramFault, StopsTheRunNamingTheFileEipAndTheAddress) {
  const Outcome o = run_image(program(GetParam().code));
  EXPECT_FALSE(o.status.has_value());
  EXPECT_EQ(o.fault.rfind("TEST.EXE: ", 0), 0u) << o.fault;
  EXPECT_NE(o.fault.find(GetParam().message), std::string::npos) << o.fault;
}

INSTANTIATE_TEST_SUITE_P(Programs, DosProgramFault, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.what); });

class HostileProgram : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileProgram, EndsWithItsStatusOrAFaultNamingTheInstruction) {
  const HostileCase& c = GetParam();
  // A ROM whose init only returns: INT 10h goes wherever the vector table says.
  const std::uint8_t retf[] = {0xCB};
  const Outcome o =
      c.on_a_rom ? run_image(program(c.code), rom_adapter(retf)) : run_image(program(c.code));
  if (c.status) {
    EXPECT_EQ(o.status, c.status) << o.fault;
  } else {
    EXPECT_FALSE(o.status.has_value());
    EXPECT_EQ(o.fault, std::string("TEST.EXE: ") + c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, HostileProgram, ::testing::ValuesIn(kHostilePrograms),
                         [](const auto& info) { return std::string(info.param.what); });
}  // namespace
