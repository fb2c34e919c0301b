#pragma once
// Choice of the serial port that carries all traffic to the bootloader.

// What a change of the port list does: let go of the port chosen before,
// open the chosen one into PortHandle and show "Upgrade software", or
// "Wrong COM Settings" and "Change COM", with why as a problem
// (ReportProblem) and in the status's hint.
void ApplyPortChoice();
