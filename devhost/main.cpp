// velmora-devhost.exe: the development host that stands in for Velmora.
#include <vector>
#include <string>

#include "host_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return run_host(args);
}
