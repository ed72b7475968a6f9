// SPDX-License-Identifier: MIT
// afterglow-inspect: writes one named asset or table as its exact bytes or
// as a picture. Each area registers its dumpers with AG_INSPECT.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ag {

struct InspectArgs {
    std::string name;
    std::string raw;  // --raw FILE
    std::string png;  // --png FILE
    std::string obj;  // --obj FILE
    std::map<std::string, std::string> options;  // every other --key value

    std::string get(const std::string& key, const std::string& fallback = "") const {
        auto it = options.find(key);
        return it == options.end() ? fallback : it->second;
    }
    long get_int(const std::string& key, long fallback) const;
    // Comma-separated integers, e.g. --angles 1,2,3.
    std::vector<long> get_list(const std::string& key, std::vector<long> fallback) const;
};

using InspectFn = std::function<int(const InspectArgs&)>;

struct InspectEntry {
    std::string help;
    InspectFn fn;
    // Entries that only read (--file) and print need no --raw or --png.
    bool needs_output = true;
};

std::map<std::string, InspectEntry>& inspect_registry();

struct InspectRegistrar {
    InspectRegistrar(const char* name, const char* help, InspectFn fn, bool needs_output = true) {
        inspect_registry()[name] = InspectEntry{help, std::move(fn), needs_output};
    }
};

// Writes bytes to a file; false (with a message on stderr) when it cannot.
bool write_file(const std::string& path, const void* data, std::size_t size);
// Writes a picture of 8-bit greys stretched to the full range 0..255.
bool write_stretched_png(const std::string& path, const uint8_t* pixels, int width, int height);

}  // namespace ag

#define AG_INSPECT_CONCAT2(a, b) a##b
#define AG_INSPECT_CONCAT(a, b) AG_INSPECT_CONCAT2(a, b)
#define AG_INSPECT(name, help, fn) \
    static ::ag::InspectRegistrar AG_INSPECT_CONCAT(ag_inspect_registrar_, __LINE__)(name, help, fn)
