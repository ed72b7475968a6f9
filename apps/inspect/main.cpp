// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "capture/png.h"
#include "host/platform/terminal/terminal_console.h"
#include "inspect/inspect.h"
#include "runtime/main_sequence.h"

namespace ag {

// The map is a function-local static, so registrars in other files that run during static
// initialization find it built, whatever order the files initialize in; being a std::map, it also
// lists the names in sorted order for usage.
std::map<std::string, InspectEntry>& inspect_registry() {
    static std::map<std::string, InspectEntry> registry;
    return registry;
}

// Base 0 lets strtol take hex and octal forms as well: "0x10" gives 16 and "010" gives 8. Any
// trailing characters end the whole program with status 2 rather than returning to the caller.
long InspectArgs::get_int(const std::string& key, long fallback) const {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    char* end = nullptr;
    long v = std::strtol(it->second.c_str(), &end, 0);
    if (!end || *end) {
        std::fprintf(stderr, "afterglow-inspect: --%s takes a number\n", key.c_str());
        std::exit(2);
    }
    return v;
}

// "1,2,3" gives {1, 2, 3}, and a trailing comma as in "1,2," is skipped. "1,,2" exits, because
// after the first comma is passed strtol finds another comma and parses nothing. A present but
// empty value gives an empty list, not the fallback.
std::vector<long> InspectArgs::get_list(const std::string& key, std::vector<long> fallback) const {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    std::vector<long> out;
    const char* p = it->second.c_str();
    while (*p) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 0);
        if (end == p) {
            std::fprintf(stderr, "afterglow-inspect: --%s takes numbers separated by commas\n", key.c_str());
            std::exit(2);
        }
        out.push_back(v);
        p = end;
        if (*p == ',') ++p;
    }
    return out;
}

// The file is opened in truncating binary mode, and the single stream check after the write
// catches both a failed open and a failed write.
bool write_file(const std::string& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "afterglow-inspect: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool write_stretched_png(const std::string& path, const uint8_t* pixels, int width, int height) {
    std::size_t n = static_cast<std::size_t>(width) * height;
    uint8_t lo = 255, hi = 0;
    for (std::size_t i = 0; i < n; ++i) {
        lo = pixels[i] < lo ? pixels[i] : lo;
        hi = pixels[i] > hi ? pixels[i] : hi;
    }
    std::vector<uint8_t> grey(n);
    for (std::size_t i = 0; i < n; ++i)
        grey[i] = hi > lo ? static_cast<uint8_t>((pixels[i] - lo) * 255 / (hi - lo)) : pixels[i];
    if (!capture::write_png_gray(path, grey.data(), width, height)) {
        std::fprintf(stderr, "afterglow-inspect: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace ag

namespace {

void usage(FILE* out) {
    std::fprintf(out, "usage: afterglow-inspect NAME (--raw FILE | --png FILE | --obj FILE) [--key value ...]\n"
                      "       afterglow-inspect snapshot_info --file FILE\n"
                      "Writes one named asset or table as its exact bytes (--raw) or as a picture (--png);\n"
                      "snapshot_info says what a snapshot file holds and whether this program takes it.\n"
                      "Known names:\n");
    for (const auto& [name, entry] : ag::inspect_registry())
        std::fprintf(out, "  %-20s %s\n", name.c_str(), entry.help.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // With no arguments the usage goes to stderr with status 2; an explicit --help or -h sends it
    // to stdout with status 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    ag::InspectArgs args;
    args.name = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string key = argv[i];
        // Every argument after the name must be a --key followed by a value, so a last key with no
        // value is rejected; a key given twice keeps its later value.
        if (key.rfind("--", 0) != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "afterglow-inspect: expected --key value, got '%s'\n", argv[i]);
            return 2;
        }
        std::string value = argv[++i];
        key = key.substr(2);
        // raw, png and obj have their own fields; every other key goes into options, where get,
        // get_int and get_list look it up.
        if (key == "raw") args.raw = value;
        else if (key == "png") args.png = value;
        else if (key == "obj") args.obj = value;
        else args.options[key] = value;
    }
    auto& reg = ag::inspect_registry();
    auto it = reg.find(args.name);
    if (it == reg.end()) {
        std::fprintf(stderr, "afterglow-inspect: unknown name '%s'\n", args.name.c_str());
        usage(stderr);
        return 2;
    }
    // This check runs only for entries that need an output file, so snapshot_info passes it with
    // just --file.
    if (it->second.needs_output && args.raw.empty() && args.png.empty() && args.obj.empty()) {
        std::fprintf(stderr, "afterglow-inspect: give --raw FILE or --png FILE\n");
        return 2;
    }
    // The machine is reset and console output goes to the terminal before the entry runs, so every
    // entry starts from the same state.
    ag::reset_everything();
    ag::host::use_terminal_console();
    return it->second.fn(args);
}
