#pragma once
// The tool without its window: updates, the port list, help and version from
// the command line (cli/options/CommandLine.h), for scripts, service benches and
// production lines.

#include <string>
#include <vector>

#include "cli/options/CommandLine.h"

// `arguments` are those after the program's name. Returns the exit status:
// 0 when every device was updated (or the list, help or version shown), 1
// when a port could not be opened or an update failed, 2 for a usage error,
// 3 when what it printed could not all be written, 130 when a second
// interrupt abandoned the updates under way. Without arguments, the help
// text. `isToolkitWord` tells the window's own options, which the command
// line refuses; null where the program has none.
int RunCommandLine(const std::vector<std::string>& arguments, CommandLineProgram program,
                   ToolkitWord isToolkitWord = nullptr);
