// velmora-devhost.exe: the development host that stands in for Velmora.
#include <cstdio>
#include <string>
#include <vector>

#include "host_run.h"
#include "velmora_version.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "--version") {
        std::printf("velmora-devhost %s\n", VELMORA_VERSION_TEXT);
        return 0;
    }
    return run_host(args);
}
