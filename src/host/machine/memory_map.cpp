// SPDX-License-Identifier: MIT
#include "host/machine/memory_map.h"

#include <cstring>
#include <memory>
#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// The megabyte lies on a 64 KB boundary of the program's address space, so
// the low 16 bits of a program address are those of its physical address
// (the DMA controller's 64 KB pages are the program's too).
struct MemoryMap {
    MemoryMap() : storage(new uint8_t[conventional_size + 0x10000]()) {
        uintptr_t a = reinterpret_cast<uintptr_t>(storage.get());
        memory = storage.get() + ((0x10000 - (a & 0xFFFF)) & 0xFFFF);
    }
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* memory = nullptr;
    uint32_t next = conventional_free_start;
};

MemoryMap& map() {
    static MemoryMap m;
    return m;
}

}  // namespace

uint8_t* alloc_conventional(std::size_t size) {
    MemoryMap& m = map();
    uint32_t start = (m.next + 15u) & ~15u;
    if (start > conventional_free_end || size > conventional_free_end - start) return nullptr;
    m.next = start + static_cast<uint32_t>(size);
    uint8_t* p = m.memory + start;
    std::memset(p, 0, size);
    return p;
}

uint32_t physical_address(const void* p) {
    const uint8_t* base = map().memory;
    const uint8_t* q = static_cast<const uint8_t*>(p);
    if (q < base || q >= base + conventional_size) return no_physical_address;
    return static_cast<uint32_t>(q - base);
}

uint8_t* physical_pointer(uint32_t phys) {
    if (phys >= conventional_size) return nullptr;
    return map().memory + phys;
}

void set_conventional_next(uint32_t phys) { map().next = phys; }

void reset_memory_map() {
    MemoryMap& m = map();
    std::memset(m.memory, 0, conventional_size);
    m.next = conventional_free_start;
}

namespace {

const StateRegistration memory_map_state{StateEntry{
    .order = 150,
    .name = "memory_map",
    .reset = reset_memory_map,
    .transfer = [](StateIo& io) { io.pod(map().next); },
    .memory = [](std::vector<MemoryRange>& out) { out.push_back(MemoryRange{map().memory, conventional_size}); },
}};

}  // namespace

}  // namespace ag::host
