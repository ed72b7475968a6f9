// SPDX-License-Identifier: MIT
// Conventional memory of the virtual PC: the first megabyte of physical
// address space, the only memory the DMA controller reaches. Blocks of the
// conventional kind are carved out of it; their physical address is their
// offset in it (the program's linear base is 0; the megabyte starts on a
// 64 KB boundary of the program's addresses).
#pragma once
#include <cstddef>
#include <cstdint>

namespace ag::host {

constexpr uint32_t conventional_size = 0x100000;
// Free conventional memory as DOS leaves it to the program: above the
// program's own image, below the display adapter's window.
constexpr uint32_t conventional_free_start = 0x20000;
constexpr uint32_t conventional_free_end = 0xA0000;
constexpr uint32_t no_physical_address = 0xFFFFFFFFu;

// A zero-filled block on a 16-byte boundary, or nullptr when it does not fit.
uint8_t* alloc_conventional(std::size_t size);
// Physical address of a program address inside conventional memory;
// no_physical_address for any other address.
uint32_t physical_address(const void* p);
// The program address of a physical address; nullptr outside conventional memory.
uint8_t* physical_pointer(uint32_t phys);
// Tests: the physical address at which the next block is placed.
void set_conventional_next(uint32_t phys);

void reset_memory_map();

}  // namespace ag::host
