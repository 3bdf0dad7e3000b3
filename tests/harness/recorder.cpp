// Stands in for the user's e-mail program and browser in the tests: it writes
// the command line it was started with, and the arguments as the C runtime
// split them, as one JSON line appended to the file named by the environment
// variable VELMORA_RECORDER_OUT. Exit code 0 when written, 2 when the variable
// is missing, 3 when the file cannot be written.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Windows-1252 (the ANSI code page) to a JSON string body with \u escapes, so
// that the line is plain ASCII whatever the arguments hold.
std::string json_text(const char* ansi) {
    std::string out;
    int length = MultiByteToWideChar(CP_ACP, 0, ansi, -1, nullptr, 0);
    if (length <= 0) return out;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    for (wchar_t c : wide) {
        if (c == L'"' || c == L'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

std::string launch_record(int argc, char** argv) {
    char folder[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof folder, folder);
    std::string line = "{\"commandLine\":\"" + json_text(GetCommandLineA()) + "\",\"argv\":[";
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ',';
        line += '"' + json_text(argv[i]) + '"';
    }
    line += "],\"cwd\":\"" + json_text(folder) + "\",\"pid\":" + std::to_string(GetCurrentProcessId()) + "}\n";
    return line;
}

// One write of the whole line in append mode, so that launches that overlap
// never interleave their records.
bool append_line(const char* path, const std::string& line) {
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok =
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
    CloseHandle(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("VELMORA_RECORDER_OUT", path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        std::fputs("recorder: set VELMORA_RECORDER_OUT to the file to write\n", stderr);
        return 2;
    }
    return append_line(path, launch_record(argc, argv)) ? 0 : 3;
}
