/*
 * Keeps one zero-filled block of conventional_size bytes as the machine's conventional memory,
 * with physical addresses being offsets into it. alloc_conventional hands out pieces by bumping
 * `next`, set_conventional_next moves `next` directly, and reset_memory_map zeroes the block and
 * rewinds `next`.
 */
#include "host/memory_map.h"

#include <cstring>
#include <memory>

namespace ag::host {

namespace {

struct MemoryMap {
    std::unique_ptr<uint8_t[]> memory{new uint8_t[conventional_size]()};
    uint32_t next = conventional_free_start;
};

MemoryMap& map() {
    static MemoryMap m;
    return m;
}

}  // namespace

uint8_t* alloc_conventional(std::size_t size) {
    MemoryMap& m = map();
    // Rounds up to a 16-byte boundary, so a `next` of 0x1234 gives a start of 0x1240.
    uint32_t start = (m.next + 15u) & ~15u;
    // Testing `start` first keeps the subtraction from wrapping; a refused request leaves `next`
    // unchanged.
    if (start > conventional_free_end || size > conventional_free_end - start) return nullptr;
    m.next = start + static_cast<uint32_t>(size);
    uint8_t* p = m.memory.get() + start;
    std::memset(p, 0, size);
    return p;
}

uint32_t physical_address(const void* p) {
    const uint8_t* base = map().memory.get();
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (q < base || q >= base + conventional_size) return no_physical_address;
    return static_cast<uint32_t>(q - base);
}

uint8_t* physical_pointer(uint32_t phys) {
    if (phys >= conventional_size) return nullptr;
    return map().memory.get() + phys;
}

void set_conventional_next(uint32_t phys) { map().next = phys; }

void reset_memory_map() {
    MemoryMap& m = map();
    std::memset(m.memory.get(), 0, conventional_size);
    m.next = conventional_free_start;
}

}  // namespace ag::host
