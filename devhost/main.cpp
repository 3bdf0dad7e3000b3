// velmora-devhost.exe: the development host that stands in for Velmora.
#include <cstdio>
#include <string>
#include <vector>

#include "host_run.h"
#include "transcript/wide_text.h"
#include "velmora_version.h"

int main() {
    // As UTF-16, in UTF-8 from here on: argv would hold the ANSI code page's
    // spelling, which has no letters for most of the world's folder names.
    const std::vector<std::string> args = command_line_arguments();
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("velmora-devhost %s\n", VELMORA_VERSION_TEXT);
        return 0;
    }
    return run_host(args);
}
