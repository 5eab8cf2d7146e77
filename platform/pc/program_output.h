// The program's standard output on a bare PC: the debug port and COM1 as it is written (a
// serial cable or an emulator's runner captures it there), and the screen once the program
// ends, when it is back in text mode (a graphics mode set meanwhile would hide or wipe it).
#pragma once

namespace pc {

// Writes the output kept so far (its last part when there was more than the screen keeps)
// through the BIOS's teletype, if the screen is in a text mode.
void show_output_on_screen();

}  // namespace pc
