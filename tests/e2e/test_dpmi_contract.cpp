// dosrun's side of the DPMI hosts' one contract (tests/dpmi_contract.h): the contract's client
// gives each row's line. DPMIHOST's side, and the comparison of the two, run in DOSBox
// (tests/emulators/test_dos_host.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "dpmi_contract.h"
#include "program_runs.h"

namespace {

using namespace testing_support;

class DpmiContract : public ProgramRuns {};

TEST_F(DpmiContract, DosrunGivesEachRowsLine) {
  const std::vector<std::byte> exe = contract::contract_executable();
  const std::string path = file("CONTRACT.EXE");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
  const RunResult r = run("dosrun", {path});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = lines_of(r.out);
  for (std::string& line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const auto& calls = contract::calls();
  ASSERT_EQ(lines.size(), calls.size()) << r.out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(lines[i], contract::expected(calls[i], false)) << calls[i].what;
  }
}

}  // namespace
