// SPDX-License-Identifier: MIT
#include "host/dos/dos.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "host/cards/gus_card.h"
#include "host/cards/sb_card.h"
#include "host/machine/audio_out.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/interrupts.h"
#include "host/machine/keyboard.h"
#include "host/machine/memory_map.h"
#include "host/machine/ports.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "host/machine/viewer_input.h"

extern char** environ;

namespace ag::host {

namespace {

// Blocks start on a page boundary: where a block lies then never shows in
// what is built inside it (the mixing area is aligned within its block), and
// a snapshot's pages line up with the block's.
constexpr std::size_t block_alignment = 4096;

struct BlockFree {
    void operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{block_alignment}); }
};

struct Block {
    std::unique_ptr<uint8_t[], BlockFree> data;
    std::size_t size = 0;
    bool sealed = false;
};

struct HostState {
    std::vector<Block> blocks;
    int alloc_failure_at = -1;
    std::optional<uint8_t> timer_override;
    bool timer_read_high = false;
    std::optional<std::vector<std::string>> env_override;
    std::string env_block;
    uint64_t seed = 1;
    uint64_t rng = 1;
};

HostState& state() {
    static HostState s;
    return s;
}

}  // namespace

[[noreturn]] void exit_to_dos() {
    restore_irq_masks();
    throw ProgramExit{0};
}

[[noreturn]] void exit_with_code(int code) {
    restore_irq_masks();
    throw ProgramExit{code};
}

void restore_all() {
    close_audio_device();
    restore_terminal();
    if (video_mode() != 3) {
        if (DisplayBackend* b = display_backend()) b->close();
    }
}

void open_standard_files() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as the lower ones are open.
        int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

namespace {

void on_fatal_signal(int sig) {
    // Only async-signal-safe work here: put the terminal back, then die of
    // the same signal so the exit status says what happened.
    restore_terminal();
    static const char msg[] = "\r\n";
    ssize_t ignored = write(STDOUT_FILENO, msg, sizeof msg - 1);
    (void)ignored;
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// SIGUSR1 asks the show to end as Esc does: the scan code goes into the
// keyboard port (lock-free, so safe here), the frame loop reads it after the
// frame in progress and the codes waiting ahead of it, and the program shuts
// down normally.
void on_end_request(int) {
    feed_scan_code(scan_esc);
    request_frame_loop_attention();  // a paused show ends at once too
}

}  // namespace

int run_program(const std::function<void()>& body) {
    std::signal(SIGUSR1, on_end_request);
    std::signal(SIGINT, on_fatal_signal);
    std::signal(SIGTERM, on_fatal_signal);
    std::signal(SIGHUP, on_fatal_signal);
    std::signal(SIGQUIT, on_fatal_signal);  // Ctrl-\ at a question
    int code = 0;
    try {
        body();
    } catch (const ProgramExit& e) {
        code = e.code;
    } catch (const std::exception& e) {
        restore_all();
        std::fprintf(stderr, "afterglow: internal error: %s\n", e.what());
        code = 70;
    }
    restore_all();
    std::fflush(stdout);
    return code;
}

uint8_t* alloc_block(std::size_t size, MemoryKind kind) {
    HostState& s = state();
    if (s.alloc_failure_at == 0) {
        s.alloc_failure_at = -1;
        return nullptr;
    }
    if (s.alloc_failure_at > 0) --s.alloc_failure_at;
    if (kind == MemoryKind::conventional) return alloc_conventional(size);
    auto* p = static_cast<uint8_t*>(::operator new[](size ? size : 1, std::align_val_t{block_alignment}));
    std::memset(p, 0, size);
    s.blocks.push_back(Block{std::unique_ptr<uint8_t[], BlockFree>(p), size});
    return p;
}

bool seal_block(const uint8_t* block) {
    for (Block& b : state().blocks)
        if (b.data.get() == block) return b.sealed = true;
    return false;
}

void set_alloc_failure_at(int n) { state().alloc_failure_at = n; }
std::size_t allocated_block_count() { return state().blocks.size(); }

uint8_t read_timer_counter_byte() {
    HostState& s = state();
    if (s.timer_override) return *s.timer_override;
    // A repeatable stand-in for the free-running counter: one step of a
    // 64-bit linear congruential generator per read pair. Real time reads it
    // too, so a run in real time draws exactly the frames of a render at the
    // same pace and seed.
    if (!s.timer_read_high) s.rng = s.rng * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto count = static_cast<uint16_t>(s.rng >> 40);
    uint8_t b = s.timer_read_high ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count);
    s.timer_read_high = !s.timer_read_high;
    return b;
}

void set_timer_counter_override(std::optional<uint8_t> value) { state().timer_override = value; }

const char* environment() {
    HostState& s = state();
    s.env_block.clear();
    if (s.env_override) {
        for (const std::string& e : *s.env_override) {
            s.env_block += e;
            s.env_block.push_back('\0');
        }
    } else {
        for (char** e = environ; e && *e; ++e) {
            s.env_block += *e;
            s.env_block.push_back('\0');
        }
    }
    s.env_block.push_back('\0');
    return s.env_block.data();
}

void set_environment(std::optional<std::vector<std::string>> entries) {
    state().env_override = std::move(entries);
}

void set_virtual_time(unsigned ticks_per_step, unsigned frames_per_step, uint64_t seed) {
    HostState& s = state();
    set_time_mode(TimeMode::virtual_time, ticks_per_step, frames_per_step);
    s.seed = seed;
    s.rng = seed * 2654435761ULL + 12345;
    s.timer_read_high = false;
}

void set_real_time() {
    HostState& s = state();
    set_time_mode(TimeMode::real);
    s.rng = s.seed * 2654435761ULL + 12345;
    s.timer_read_high = false;
}

uint64_t virtual_time_seed() { return state().seed; }

namespace {

void reset_dos() {
    HostState& s = state();
    s.blocks.clear();
    s.alloc_failure_at = -1;
    s.timer_override.reset();
    s.timer_read_high = false;
    s.env_override.reset();
    s.rng = s.seed * 2654435761ULL + 12345;
}

// The blocks' contents are the program's memory; the counter byte's
// generator is state too (the show reads it while it runs). The seed, the
// failure injection and the environment are options of the run.
const StateRegistration dos_state{StateEntry{
    .order = 100,
    .name = "dos",
    .reset = reset_dos,
    .transfer =
        [](StateIo& io) {
            HostState& s = state();
            io.pod(s.rng);
            io.flag(s.timer_read_high);
        },
    .memory =
        [](std::vector<MemoryRange>& out) {
            for (Block& b : state().blocks) out.push_back(MemoryRange{b.data.get(), b.size, false, b.sealed});
        },
}};

}  // namespace

// The machine's parts in turn, as registered with their order keys: this
// front's own state, then the audio output (it stops the audio thread before
// the cards go), each card (it takes itself off the bus and off the audio
// output), then the bus and the motherboard's devices.
void reset_host() { reset_entries(0, front_order); }

}  // namespace ag::host
