// SPDX-License-Identifier: MIT
// Snapshot bytes as hostile input, for one sound choice: this file is built
// once per choice (fuzz_snapshot_none, _sb, _sbpro, _gus; AG_FUZZ_SOUND names
// it). The show starts once in this process (virtual time at the reference
// pace) and takes a real snapshot just after its start-up and one near the
// end of each of its 39 phases, with the layout of each one's small state.
// An input is a snapshot forged against one of them (snapshot_input.h):
// its small state, its page list and pokes into the pages' bytes, or a raw
// body; the target adds the header and the checksum, so forged bytes reach
// every subsystem's checks rather than stopping at the checksum, then runs
// the frames the input asks for (a seed asks for enough to cross into the
// next phase and run some of it). Invariants (a broken one aborts):
//   - a refusal is one non-empty line and leaves the machine as it was: the
//     snapshot taken after it writes the same bytes as the base (every
//     memory page, the small state, the tick and the frame);
//   - an accepted snapshot restores to the small state it holds, with every
//     page that then differs from the start-up's being one it held, with its
//     bytes; what is taken then reads back and writes the same bytes;
//   - after the frames run, the snapshot taken writes bytes that read back,
//     write the same bytes again and, restored, give the same bytes once
//     more.
// The time a frame may take and the memory a restore may allocate are bounded
// by libFuzzer (fuzz/snapshot.options).
//
// With AG_SNAPSHOT_SEEDS=DIR set, the target writes its real snapshots as
// inputs into DIR and exits (make fuzz-seeds). With AG_SNAPSHOT_EXPLAIN set,
// it prints what each input changes of its base (the fields of the small
// state by entry, kind and offset, the page list, the pokes) before running
// it: what a report of a finding needs.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/dos/dos.h"
#include "host/machine/console.h"
#include "host/machine/display.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"
#include "viewer/snapshot.h"
#include "viewer/viewer.h"
#include "snapshot_input.h"

#ifndef AG_FUZZ_SOUND
#error "AG_FUZZ_SOUND names the sound choice: none, sb, sbpro or gus"
#endif

namespace {

using namespace ag;
using fuzz::PageRef;
using fuzz::SnapshotInput;

constexpr std::size_t page_size = 4096;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

uint8_t sound_choice() {
    const std::string c = AG_FUZZ_SOUND;
    if (c == "none") return no_sound;
    if (c == "sb") return 0;
    if (c == "sbpro") return 2;
    if (c == "gus") return 1;
    std::fprintf(stderr, "unknown sound choice %s\n", c.c_str());
    std::abort();
}

template <class T>
T load(const std::vector<uint8_t>& b, std::size_t at) {
    T v{};
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The parts of snapshot bytes that this program wrote (so well-formed).
struct Parsed {
    std::vector<uint8_t> state;
    std::vector<PageRef> pages;
    std::vector<std::size_t> page_at;  // where each page's bytes start
};

Parsed parse(const std::vector<uint8_t>& bytes, const std::vector<host::MemoryRange>& memory) {
    Parsed p;
    std::size_t at = snapshot_state_offset;
    const auto n = static_cast<std::size_t>(load<uint64_t>(bytes, at));
    at += 8;
    p.state.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
    at += n;
    const auto count = static_cast<std::size_t>(load<uint64_t>(bytes, at));
    at += 8;
    for (std::size_t i = 0; i < count; ++i, at += 8) p.pages.push_back(PageRef{load<uint32_t>(bytes, at), load<uint32_t>(bytes, at + 4)});
    for (const PageRef& r : p.pages) {
        p.page_at.push_back(at);
        at += std::min(page_size, memory[r.range].size - std::size_t{r.index} * page_size);
    }
    return p;
}

struct Base {
    Snapshot snapshot;
    std::vector<uint8_t> bytes;
    Parsed parsed;
    uint8_t frames = 0;  // what its seed asks for
    std::string name;
};

struct Show {
    std::vector<Base> bases;
    fuzz::MachineShape shape;
    // How far the inputs got, said when the process ends.
    uint64_t inputs = 0, accepted = 0, frames = 0;
};

Show& show() {
    static Show s;
    return s;
}

bool run_frames(int n) {
    try {
        for (int i = 0; i < n; ++i) {
            ++show().frames;
            if (!run_one_frame()) return false;
        }
    } catch (const host::ProgramExit&) {
        return false;
    }
    return true;
}

std::vector<uint8_t> state_of(const std::vector<uint8_t>& bytes) {
    const auto n = static_cast<std::size_t>(load<uint64_t>(bytes, snapshot_state_offset));
    const auto* p = bytes.data() + snapshot_state_offset + 8;
    return std::vector<uint8_t>(p, p + n);
}

template <class T>
void put(std::vector<uint8_t>& out, T v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

void seal(std::vector<uint8_t>& body) { put(body, snapshot_checksum(body)); }

bool page_exists(const std::vector<host::MemoryRange>& memory, const PageRef& r) {
    return r.range < memory.size() && std::size_t{r.index} < (memory[r.range].size + page_size - 1) / page_size;
}

// The snapshot bytes an input stands for, with the base restored: the base's
// header, then the input's state, pages (their bytes from the machine, that
// is from the base, with the pokes applied) or raw body, and the checksum.
std::vector<uint8_t> forge(const SnapshotInput& in, const Base& base, const std::vector<host::MemoryRange>& memory) {
    std::vector<uint8_t> bytes(base.bytes.begin(), base.bytes.begin() + snapshot_state_offset);
    if (in.form & fuzz::raw_form) {
        bytes.insert(bytes.end(), in.raw.begin(), in.raw.end());
        seal(bytes);
        return bytes;
    }
    const std::vector<uint8_t>& state = in.base_state ? base.parsed.state : in.state;
    const std::vector<PageRef>& pages = in.base_pages ? base.parsed.pages : in.pages;
    put(bytes, static_cast<uint64_t>(state.size()));
    bytes.insert(bytes.end(), state.begin(), state.end());
    put(bytes, static_cast<uint64_t>(pages.size()));
    for (const PageRef& r : pages) {
        put(bytes, r.range);
        put(bytes, r.index);
    }
    std::vector<std::size_t> at, length;
    for (const PageRef& r : pages) {
        at.push_back(bytes.size());
        if (page_exists(memory, r)) {
            const host::MemoryRange& m = memory[r.range];
            const std::size_t from = std::size_t{r.index} * page_size, n = std::min(page_size, m.size - from);
            bytes.insert(bytes.end(), m.data + from, m.data + from + n);
            length.push_back(n);
        } else {
            bytes.resize(bytes.size() + page_size);
            length.push_back(page_size);
        }
    }
    for (const fuzz::Poke& k : in.pokes) {
        if (at.empty()) break;
        const std::size_t page = k.page % at.size();
        const std::size_t from = k.offset % length[page];
        const std::size_t n = std::min(k.bytes.size(), length[page] - from);
        if (n > 0) std::memcpy(bytes.data() + at[page] + from, k.bytes.data(), n);
    }
    seal(bytes);
    return bytes;
}

// Ticks at which each seed's snapshot is taken, and where its run should
// reach: a few ticks before the end of each phase, and the same number of
// ticks into the next (the show's end after the last phase).
constexpr uint32_t lead_ticks = 8;

uint8_t frames_for(uint32_t from_tick, uint32_t to_tick) {
    // 7 frames every 3 ticks at the reference pace; one more for the
    // frame that is half done.
    const uint32_t frames = (to_tick - from_tick) * 7 / 3 + 2;
    return static_cast<uint8_t>(std::min<uint32_t>(frames, fuzz::max_frames));
}

void take(const std::string& name, uint32_t reach_tick) {
    Show& s = show();
    Base b;
    b.name = name;
    b.snapshot = snapshot();
    b.bytes = snapshot_to_bytes(b.snapshot);
    std::vector<host::MemoryRange> memory;
    host::collect_memory(memory);
    b.parsed = parse(b.bytes, memory);
    b.frames = frames_for(tick_count, std::min(reach_tick, show_end_tick));
    s.shape.states.push_back(b.parsed.state);
    s.shape.page_lists.push_back(b.parsed.pages);
    s.shape.layouts.push_back(state_layout_now());
    s.bases.push_back(std::move(b));
}

void start_show_once() {
    const auto started = std::chrono::steady_clock::now();
    Show& s = show();
    reset_everything();
    host::set_virtual_time(3, 7, 1);
    host::capture_console(true);
    host::set_display_backend(nullptr);
    run_options = RunOptions{};
    run_options.preset_sound_card = sound_choice();
    attach_viewer(true);
    start_up();
    take("phase00", lead_ticks);
    // Phase p (1..39) runs from phase_start_table[p - 1] up to
    // phase_start_table[p] (the last one up to the show's end).
    for (int p = 1; p < phase_count; ++p) {
        const uint32_t begin = phase_start_table[p - 1];
        const uint32_t end = p + 1 < phase_count ? phase_start_table[p] : show_end_tick;
        const uint32_t at = end - std::min(lead_ticks, (end - begin) / 2);
        while (tick_count < at) check(run_frames(1), "the show ended before its seed ticks");
        check(phase_index == static_cast<uint32_t>(p), "a seed's snapshot lies outside its phase");
        char name[16];
        std::snprintf(name, sizeof name, "phase%02d", p);
        take(name, end + lead_ticks);
    }
    std::vector<host::MemoryRange> memory, ranges;
    host::collect_memory(memory);
    host::collect_ranges(ranges);
    for (const host::MemoryRange& r : ranges) s.shape.range_sizes.push_back(r.size);
    s.shape.memory_ranges = memory.size();
    // The longest table of a role: indexes below it are valid in some role
    // and refused in the shorter ones.
    for (int role = 0; role < host::routine_role_count; ++role)
        s.shape.routines = std::max(s.shape.routines, host::routine_table(static_cast<host::RoutineRole>(role)).size());
    s.shape.page_size = page_size;
    // Every real snapshot restores exactly (what the invariants compare with).
    std::size_t biggest = 0, state_bytes = 0;
    for (const Base& b : s.bases) {
        restore(b.snapshot);
        check(snapshot_to_bytes(snapshot()) == b.bytes, "a real snapshot does not restore to its own bytes");
        biggest = std::max(biggest, b.bytes.size());
        state_bytes = std::max(state_bytes, state_of(b.bytes).size());
    }
    s.frames = 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr,
                 "snapshot_%s: show started, %zu snapshots taken and checked in %.1f s (small state up to %zu "
                 "bytes, snapshot bytes up to %zu, %zu memory ranges, %zu pointer targets, %zu routines in the longest role)\n",
                 AG_FUZZ_SOUND, s.bases.size(), seconds, state_bytes, biggest, memory.size(), ranges.size(),
                 s.shape.routines);
}

void write_seeds(const char* dir) {
    const Show& s = show();
    for (std::size_t i = 0; i < s.bases.size(); ++i) {
        SnapshotInput in;
        in.base = static_cast<uint8_t>(i);
        in.frames = s.bases[i].frames;
        in.base_state = in.base_pages = true;
        const std::vector<uint8_t> input = fuzz::encode_input(in);
        const std::string path = std::string(dir) + "/" + s.bases[i].name;
        FILE* f = std::fopen(path.c_str(), "wb");
        check(f != nullptr, "cannot write a seed");
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    std::fprintf(stderr, "snapshot_%s: %zu seeds written to %s\n", AG_FUZZ_SOUND, s.bases.size(), dir);
}

// After an accepted restore: every page that differs from the start-up's
// (what a snapshot now writes) is one the bytes held, with their bytes.
void check_pages(const std::vector<uint8_t>& now, const std::vector<uint8_t>& given,
                 const std::vector<host::MemoryRange>& memory) {
    const Parsed a = parse(now, memory), g = parse(given, memory);
    std::size_t j = 0;
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        const PageRef& r = a.pages[i];
        while (j < g.pages.size() && (g.pages[j].range < r.range || (g.pages[j].range == r.range && g.pages[j].index < r.index))) ++j;
        check(j < g.pages.size() && g.pages[j].range == r.range && g.pages[j].index == r.index,
              "a restore changed a page the bytes did not hold");
        const std::size_t n = std::min(page_size, memory[r.range].size - std::size_t{r.index} * page_size);
        check(std::memcmp(now.data() + a.page_at[i], given.data() + g.page_at[j], n) == 0,
              "a restored page differs from the bytes");
    }
}

// Bytes written from a state read back, write the same bytes, and restore
// to a state that writes them once more.
void check_round_trip(const std::vector<uint8_t>& bytes) {
    std::string why;
    std::optional<Snapshot> again = snapshot_from_bytes(bytes, why);
    if (!again) std::fprintf(stderr, "%s\n", why.c_str());
    check(again.has_value(), "bytes written from a running state are refused");
    check(snapshot_to_bytes(*again) == bytes, "bytes written from a running state do not read back equal");
    restore(*again);
    check(snapshot_to_bytes(snapshot()) == bytes, "bytes written from a running state do not restore equal");
}

const char* kind_name(host::StateField::Kind k) {
    switch (k) {
    case host::StateField::Kind::value: return "value";
    case host::StateField::Kind::flag: return "flag";
    case host::StateField::Kind::pointer: return "pointer";
    case host::StateField::Kind::routine: return "routine";
    }
    return "?";
}

void explain(const SnapshotInput& in, std::size_t b) {
    const Show& s = show();
    const Base& base = s.bases[b];
    std::fprintf(stderr, "input: base %s, %u frames%s\n", base.name.c_str(), unsigned{in.frames},
                 in.form & fuzz::raw_form ? ", raw body" : "");
    if (in.form & fuzz::raw_form) return;
    if (!in.base_state) {
        const std::vector<uint8_t>& was = base.parsed.state;
        if (in.state.size() != was.size())
            std::fprintf(stderr, "  small state %zu bytes, the base's %zu\n", in.state.size(), was.size());
        for (const host::StateField& f : s.shape.layouts[b]) {
            const std::size_t end = std::size_t{f.offset} + f.size;
            if (end > in.state.size() || std::memcmp(in.state.data() + f.offset, was.data() + f.offset, f.size) == 0)
                continue;
            std::fprintf(stderr, "  %s %s at %u (%u bytes):", f.entry, kind_name(f.kind), f.offset, f.size);
            for (std::size_t i = f.offset; i < end && i < f.offset + 16u; ++i) std::fprintf(stderr, " %02x", was[i]);
            std::fprintf(stderr, " ->");
            for (std::size_t i = f.offset; i < end && i < f.offset + 16u; ++i) std::fprintf(stderr, " %02x", in.state[i]);
            std::fprintf(stderr, "\n");
        }
    }
    if (!in.base_pages) {
        const std::vector<PageRef>& was = base.parsed.pages;
        for (std::size_t i = 0; i < std::max(was.size(), in.pages.size()); ++i) {
            const bool same = i < was.size() && i < in.pages.size() && was[i].range == in.pages[i].range &&
                              was[i].index == in.pages[i].index;
            if (same) continue;
            std::fprintf(stderr, "  page %zu:", i);
            if (i < was.size()) std::fprintf(stderr, " (%u, %u)", was[i].range, was[i].index);
            std::fprintf(stderr, " ->");
            if (i < in.pages.size()) std::fprintf(stderr, " (%u, %u)", in.pages[i].range, in.pages[i].index);
            std::fprintf(stderr, "\n");
        }
    }
    for (const fuzz::Poke& k : in.pokes)
        std::fprintf(stderr, "  poke: page %u offset %u, %zu bytes\n", unsigned{k.page}, unsigned{k.offset}, k.bytes.size());
}

}  // namespace

void say_counts() {
    const Show& s = show();
    std::fprintf(stderr, "snapshot_%s: %llu inputs, %llu accepted (restored and run on), %llu frames run\n",
                 AG_FUZZ_SOUND, static_cast<unsigned long long>(s.inputs), static_cast<unsigned long long>(s.accepted),
                 static_cast<unsigned long long>(s.frames));
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    start_show_once();
    if (const char* dir = std::getenv("AG_SNAPSHOT_SEEDS")) {
        write_seeds(dir);
        std::exit(0);
    }
    std::atexit(say_counts);
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
    return fuzz::SnapshotMutator(show().shape, seed).run(data, size, max_size);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size,
                                            uint8_t* out, size_t max_size, unsigned int seed) {
    return fuzz::SnapshotMutator(show().shape, seed).cross(a, a_size, b, b_size, out, max_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Show& s = show();
    const SnapshotInput in = fuzz::decode_input(data, size);
    const Base& base = s.bases[in.base % s.bases.size()];
    if (std::getenv("AG_SNAPSHOT_EXPLAIN")) explain(in, in.base % s.bases.size());
    restore(base.snapshot);
    std::vector<host::MemoryRange> memory;
    host::collect_memory(memory);
    const std::vector<uint8_t> bytes = forge(in, base, memory);

    ++s.inputs;
    std::string why;
    std::optional<Snapshot> got = snapshot_from_bytes(bytes, why);
    if (!got) {
        check(!why.empty(), "a refusal without a reason");
        check(why.find('\n') == std::string::npos, "a refusal on more than one line");
        check(snapshot_to_bytes(snapshot()) == base.bytes, "a refusal changed the machine");
        return 0;
    }
    check(why.find('\n') == std::string::npos, "a note on an accepted snapshot on more than one line");
    ++s.accepted;

    // Accepted: restore it; what it holds comes back out the same.
    restore(*got);
    const std::vector<uint8_t> now = snapshot_to_bytes(snapshot());
    check(state_of(now) == state_of(bytes), "the restored state does not re-serialise to the same state");
    check_pages(now, bytes, memory);
    check_round_trip(now);

    // Run on, then the state reached must still write out and read back.
    run_frames(std::min<int>(in.frames, fuzz::max_frames));
    check_round_trip(snapshot_to_bytes(snapshot()));
    return 0;
}
