/*
 * Turns the argument list into a HostOptions, stopping at the first problem with its wording in
 * `error`. Options are read left to right in one pass; a repeated --plugin adds to the list, while
 * another option given twice keeps its last value. Only after the pass are the two required
 * settings checked and the folder given its closing separator, so their order on the command line
 * does not matter.
 */
#include "core/host_options.h"

const char kHostUsage[] =
    "usage: velmora-devhost.exe --plugin DLL [--plugin DLL ...] --settings-dir DIR\n"
    "       [--transcript FILE] [--seconds N] [--script FILE|-] [--proxy URL]\n"
    "       [--proxy-remote-names] [--no-proxy-table] [--test-mode] [--no-window]\n"
    "       velmora-devhost.exe --version\n";

namespace {

bool parse_seconds(const std::string& text, int& seconds) {
    // Digits only, so a sign or a space is refused and -1 cannot be typed. Seven digits at most
    // (9999999) keep std::stoi within int, so it cannot throw here.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    seconds = std::stoi(text);
    return true;
}

}  // namespace

bool parse_host_options(const std::vector<std::string>& args, HostOptions& options, std::string& error) {
    options = HostOptions{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps `i` onto the value, so the loop does not read it as an option. Whatever follows is
        // taken, even another option: "--script --proxy" makes "--proxy" the script.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string text;
        if (arg == "--plugin") {
            if (!value(text)) return false;
            options.plugins.push_back(text);
        } else if (arg == "--settings-dir") {
            if (!value(options.settingsDir)) return false;
        } else if (arg == "--transcript") {
            if (!value(options.transcript)) return false;
        } else if (arg == "--seconds") {
            if (!value(text)) return false;
            if (!parse_seconds(text, options.seconds)) {
                error = "--seconds needs a whole number of seconds";
                return false;
            }
        } else if (arg == "--script") {
            if (!value(options.script)) return false;
        } else if (arg == "--proxy") {
            if (!value(options.proxy)) return false;
        } else if (arg == "--proxy-remote-names") {
            options.proxyRemoteNames = true;
        } else if (arg == "--no-proxy-table") {
            options.noProxyTable = true;
        } else if (arg == "--test-mode") {
            options.testMode = true;
        } else if (arg == "--no-window") {
            options.noWindow = true;
        } else {
            error = "unknown argument " + arg;
            return false;
        }
    }
    if (options.plugins.empty()) {
        error = "no --plugin given";
        return false;
    }
    // Also catches a --settings-dir that was given an empty value, so back() below has a character
    // to read.
    if (options.settingsDir.empty()) {
        error = "no --settings-dir given";
        return false;
    }
    char last = options.settingsDir.back();
    if (last != '\\' && last != '/') options.settingsDir += '\\';
    return true;
}
