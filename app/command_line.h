// The command line of the Windows build (on Linux the layer's main() answers it, the same way):
// --help and --version are answered, any other argument is refused, in the console the program
// was started from (its standard output or error when it has them, else the console of the
// process that started it), else in a message box. The exit status then: 0, or 1 when the answer
// could not be written; 2 for a wrong argument. -1 when there are no arguments and the program is
// to run. Touches nothing else: no window, no log.
#pragma once

int AnswerCommandLine(int argc, char** argv);
