// Saves a settings file over and over, alternating two contents, until it is
// killed. The crash test kills it at random moments and checks that the file
// is always one of the two contents, whole.
//   settings_crash_writer.exe DIRECTORY\   (the directory ends with a separator)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/host/frame_state.h"
#include "frame/settings/settings_store.h"

namespace {

// Big enough that one save takes several writes to disk.
constexpr int kRecords = 300;

bool save(char variant) {
    SettingsWriter writer("crash.ini", "crash-temp.ini");
    if (!writer.ok()) return false;
    writer.header("crash");
    writer.value("variant", std::string(1, variant).c_str());
    for (int n = 0; n < kRecords; ++n) {
        writer.header(numbered_section("record %d", n).c_str());
        writer.value("address", (std::string(1, variant) + "-" + std::to_string(n) + "@example.com").c_str());
        writer.value("interval", variant == 'A' ? n : -n);
    }
    return writer.commit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: settings_crash_writer DIRECTORY\\\n");
        return 2;
    }
    g_frame.settingsDirectory = argv[1];
    for (unsigned long long i = 0;; ++i) {
        if (!save(i % 2 == 0 ? 'A' : 'B')) {
            std::fprintf(stderr, "save failed\n");
            return 1;
        }
    }
}
