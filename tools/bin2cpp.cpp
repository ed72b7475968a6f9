// SPDX-License-Identifier: MIT
// Turns a binary file into a C++ source with a const byte array, so the program
// carries its data inside and reads no file at run time.
// Usage: ag-bin2cpp INPUT SYMBOL OUTPUT.cpp
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: ag-bin2cpp INPUT SYMBOL OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ag-bin2cpp: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string sym = argv[2];
    std::string out;
    out.reserve(bytes.size() * 4 + 256);
    out += "// Generated from assets/" + sym + " by ag-bin2cpp; do not edit.\n#include <cstddef>\n";
    out += "namespace ag::embedded {\nalignas(16) extern const unsigned char " + sym + "[] = {\n";
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%u,", bytes[i]);
        out += buf;
        if (i % 32 == 31) out += '\n';
    }
    if (bytes.empty()) out += "0";
    out += "\n};\nextern const std::size_t " + sym + "_size = " + std::to_string(bytes.size()) + ";\n}\n";
    std::ofstream o(argv[3], std::ios::binary);
    o << out;
    return o ? 0 : 1;
}
