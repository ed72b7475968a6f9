// SPDX-License-Identifier: MIT
#include "viewer/snapshot.h"

#include <cstring>
#include <stdexcept>

#include "host/dos/dos.h"
#include "host/machine/cpu.h"
#include "host/machine/state_registry.h"
#include "host/machine/timer.h"
#include "runtime/main_sequence.h"
#include "runtime/timeline.h"

namespace ag {

namespace {

// Pages are the unit a snapshot stores or shares: a page equal to the baseline's costs nothing,
// and a page that differs is kept whole.
constexpr std::size_t page_size = 4096;
constexpr uint32_t format_version = 3;
// read_header compares the first eight bytes against this before reading anything else, so other
// files are refused as "not a snapshot".
constexpr char magic[8] = {'A', 'G', 'S', 'N', 'A', 'P', '\r', '\n'};

// A 64-bit hash over words: enough to tell tables apart and to find damage.
uint64_t hash_bytes(const uint8_t* p, std::size_t n, uint64_t h = 0x9E3779B97F4A7C15ull) {
    constexpr uint64_t k = 0xFF51AFD7ED558CCDull;
    std::size_t i = 0;
    // Whole 8-byte words go through memcpy, so `p` need not be aligned; the bytes left over are
    // mixed in one at a time. For n = 13: one word (bytes 0 to 7), then five single bytes.
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * k;
        h ^= h >> 29;
    }
    for (; i < n; ++i) {
        h = (h ^ p[i]) * k;
        h ^= h >> 29;
    }
    // The high half is folded into the low one, so the last multiply's upper bits reach every bit
    // of the result.
    return h ^ (h >> 32);
}

// Copies of every memory range as it was when mark_shared_state ran, plus a hash over their sizes
// and contents. Snapshots hold it through a shared_ptr to const, so one copy serves all of them
// and is never written.
struct Baseline {
    std::vector<std::vector<uint8_t>> copies;  // one per memory range, in order
    uint64_t hash = 0;
};

// Null until mark_shared_state runs. A later mark replaces it, but snapshots taken earlier keep
// the old one alive through their own pointer.
std::shared_ptr<const Baseline>& current_baseline() {
    static std::shared_ptr<const Baseline> b;
    return b;
}

// The baseline hash is 0 while nothing is marked. snapshot throws and snapshot_from_bytes refuses
// before they compare pins in that case.
SnapshotPins current_pins() {
    SnapshotPins p;
    p.sound_card = sound_card;
    p.time_mode = static_cast<uint8_t>(host::time_mode());
    p.ticks_per_step = host::virtual_ticks_per_step();
    p.frames_per_step = host::virtual_frames_per_step();
    p.seed = host::virtual_time_seed();
    p.baseline_hash = current_baseline() ? current_baseline()->hash : 0;
    return p;
}

// Rounds up: a range of 10000 bytes has 3 pages. page_length then gives 4096, 4096 and min(4096,
// 10000 - 8192) = 1808, so only the last page of a range can be short. index must be below
// page_count.
std::size_t page_count(std::size_t size) { return (size + page_size - 1) / page_size; }
std::size_t page_length(std::size_t size, std::size_t index) {
    return std::min(page_size, size - index * page_size);
}

// A page named by its range's position in collect_memory's list and its page number within that
// range.
struct PageRef {
    uint32_t range = 0;
    uint32_t index = 0;
};

}  // namespace

// `pages` ascends by (range, index), and `page_bytes` holds those pages back to back in the same
// order, each page_length long. restore walks both with a single cursor, so the two must stay in
// step.
struct SnapshotData {
    std::shared_ptr<const Baseline> baseline;
    SnapshotPins pins;
    uint32_t tick = 0;
    uint64_t frame = 0;
    std::vector<uint8_t> state;
    std::vector<PageRef> pages;  // in (range, index) order
    std::vector<uint8_t> page_bytes;  // the pages' bytes, one after the other
};

void mark_shared_state() {
    host::IrqOff off;
    std::vector<host::MemoryRange> ranges;
    host::collect_memory(ranges);
    auto b = std::make_shared<Baseline>();
    b->copies.reserve(ranges.size());
    // With n = 0 neither loop runs, so the null pointer is never read; the call only yields the
    // starting value.
    uint64_t h = hash_bytes(nullptr, 0);
    for (const host::MemoryRange& r : ranges) {
        b->copies.emplace_back(r.data, r.data + r.size);
        const uint64_t size = r.size;
        // The size is hashed before each range's bytes. Ranges of 3 and 5 bytes then hash
        // differently from ranges of 5 and 3 with the same bytes in a row.
        h = hash_bytes(reinterpret_cast<const uint8_t*>(&size), sizeof size, h);
        h = hash_bytes(r.data, r.size, h);
    }
    b->hash = h;
    current_baseline() = std::move(b);
}

bool shared_state_marked() { return current_baseline() != nullptr; }

Snapshot snapshot() {
    // Pages are stored only as differences from the baseline, so nothing can be taken before one
    // exists.
    if (!current_baseline()) throw std::logic_error("snapshot before mark_shared_state");
    host::IrqOff off;
    auto d = std::make_shared<SnapshotData>();
    d->baseline = current_baseline();
    d->pins = current_pins();
    d->tick = tick_count;
    d->frame = host::timer_frames_served();
    std::vector<host::MemoryRange> memory, ranges;
    host::collect_memory(memory);
    host::collect_ranges(ranges);
    // Pages are matched to the baseline by position. The count and size of every range must
    // therefore be the same as at the mark.
    if (memory.size() != d->baseline->copies.size()) throw std::logic_error("memory ranges changed since the baseline");
    for (std::size_t r = 0; r < memory.size(); ++r) {
        const host::MemoryRange& m = memory[r];
        const std::vector<uint8_t>& base = d->baseline->copies[r];
        if (m.size != base.size()) throw std::logic_error("a memory range changed size since the baseline");
        for (std::size_t p = 0; p < page_count(m.size); ++p) {
            const std::size_t at = p * page_size, n = page_length(m.size, p);
            // Pages equal to the baseline are skipped. A 1 MiB range with three changed pages adds
            // three PageRefs and 12288 bytes.
            if (std::memcmp(m.data + at, base.data() + at, n) == 0) continue;
            d->pages.push_back(PageRef{static_cast<uint32_t>(r), static_cast<uint32_t>(p)});
            d->page_bytes.insert(d->page_bytes.end(), m.data + at, m.data + at + n);
        }
    }
    // Each registered entry writes its small state in state_entries order. Entries without a
    // transfer, such as the viewer's reset-only one, write nothing.
    host::StateIo io(d->state, ranges);
    for (const host::StateEntry& e : host::state_entries()) {
        io.entry = e.name;
        if (e.transfer) e.transfer(io);
    }
    return Snapshot(std::move(d));
}

// The same walk as snapshot's, with `layout` set so that each entry's fields and their offsets are
// recorded. The state bytes are thrown away.
std::vector<host::StateField> state_layout_now() {
    host::IrqOff off;
    std::vector<host::MemoryRange> ranges;
    host::collect_ranges(ranges);
    std::vector<uint8_t> state;
    std::vector<host::StateField> layout;
    host::StateIo io(state, ranges);
    io.layout = &layout;
    for (const host::StateEntry& e : host::state_entries()) {
        io.entry = e.name;
        if (e.transfer) e.transfer(io);
    }
    return layout;
}

namespace {

// Checks the small state against this process's memory and routines.
std::string check_state(const std::vector<uint8_t>& state, const std::vector<host::MemoryRange>& ranges) {
    // In check mode the entries read the bytes and report a mismatch without changing anything in
    // this process.
    host::StateIo io(state, host::StateIo::Mode::check, ranges);
    for (const host::StateEntry& e : host::state_entries()) {
        io.entry = e.name;
        if (e.transfer) e.transfer(io);
    }
    // Every entry has read its part. Bytes left over mean the state was written by entries this
    // program does not have.
    if (io.ok() && !io.at_end()) io.fail("the state is longer than this program's");
    return io.error();
}

}  // namespace

void restore(const Snapshot& s) {
    const SnapshotData& d = s.data();
    const std::shared_ptr<const Baseline>& now = current_baseline();
    // The hashes are compared, not the pointers, so a snapshot over an equal baseline from a later
    // mark is still accepted.
    if (!now || now->hash != d.baseline->hash) throw std::logic_error("restore over another baseline");
    host::IrqOff off;
    std::vector<host::MemoryRange> memory, ranges;
    host::collect_memory(memory);
    host::collect_ranges(ranges);
    if (memory.size() != d.baseline->copies.size()) throw std::logic_error("memory ranges changed since the baseline");
    // Every page back: the snapshot's own where it has one, else the
    // baseline's (shared) copy.
    std::size_t next = 0, at_bytes = 0;
    for (std::size_t r = 0; r < memory.size(); ++r) {
        const host::MemoryRange& m = memory[r];
        const std::vector<uint8_t>& base = d.baseline->copies[r];
        for (std::size_t p = 0; p < page_count(m.size); ++p) {
            const std::size_t at = p * page_size, n = page_length(m.size, p);
            // Because `pages` ascends, one cursor suffices. Every page is written: a page changed
            // after the snapshot was taken returns to the baseline's copy when the snapshot did
            // not store it.
            if (next < d.pages.size() && d.pages[next].range == r && d.pages[next].index == p) {
                std::memcpy(m.data + at, d.page_bytes.data() + at_bytes, n);
                at_bytes += n;
                ++next;
            } else {
                std::memcpy(m.data + at, base.data() + at, n);
            }
        }
    }
    // Apply mode runs after the memory has been put back, so entries that resolve things against
    // the ranges see the restored memory.
    host::StateIo io(d.state, host::StateIo::Mode::apply, ranges);
    for (const host::StateEntry& e : host::state_entries()) {
        io.entry = e.name;
        if (e.transfer) e.transfer(io);
    }
    // Raised after the memory and the earlier entries have been written.
    if (!io.ok()) throw std::logic_error("restore: " + io.error());
}

SnapshotInfo snapshot_info(const Snapshot& s) {
    const SnapshotData& d = s.data();
    SnapshotInfo i;
    i.tick = d.tick;
    i.frame = d.frame;
    // The count excludes the baseline copies, which are shared, and uses sizes rather than
    // capacities.
    i.owned_bytes = sizeof(SnapshotData) + d.state.size() + d.page_bytes.size() + d.pages.size() * sizeof(PageRef);
    return i;
}

namespace {

// Writes the value's bytes in host order; the layout comment below names that order.
template <class T>
void put(std::vector<uint8_t>& out, T v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

// Reads from hostile bytes: every read is bounds-checked.
struct Reader {
    std::span<const uint8_t> in;
    std::size_t pos = 0;
    bool ok = true;
    template <class T>
    T get() {
        T v{};
        // Written as a subtraction, since pos never passes in.size(), so a large sizeof cannot
        // wrap the bound.
        if (sizeof v > in.size() - pos) {
            ok = false;
            return v;
        }
        std::memcpy(&v, in.data() + pos, sizeof v);
        pos += sizeof v;
        return v;
    }
    // The 64-bit length is compared before it is narrowed to size_t, so a huge length from the
    // bytes is refused rather than cut down.
    std::span<const uint8_t> take(uint64_t n) {
        if (n > in.size() - pos) {
            ok = false;
            return {};
        }
        std::span<const uint8_t> s = in.subspan(pos, static_cast<std::size_t>(n));
        pos += static_cast<std::size_t>(n);
        return s;
    }
};

}  // namespace

// Layout (little-endian, as the machine writes it): magic, version, the
// pins (sound choice, time mode, ticks and frames per step, seed, baseline
// hash), tick, frame, the small state (length, bytes), the pages (count;
// each: range, index; then their bytes, each as long as that page of the
// range), and a hash of everything before it.
std::vector<uint8_t> snapshot_to_bytes(const Snapshot& s) {
    const SnapshotData& d = s.data();
    std::vector<uint8_t> out;
    // 128 bytes cover the header, the lengths and the trailing hash; each PageRef takes 8 bytes.
    out.reserve(128 + d.state.size() + d.page_bytes.size() + d.pages.size() * 8);
    out.resize(sizeof magic);
    std::memcpy(out.data(), magic, sizeof magic);
    put(out, format_version);
    put(out, d.pins.sound_card);
    put(out, d.pins.time_mode);
    put(out, d.pins.ticks_per_step);
    put(out, d.pins.frames_per_step);
    put(out, d.pins.seed);
    put(out, d.pins.baseline_hash);
    put(out, d.tick);
    put(out, d.frame);
    // 8 magic + 4 version + 1 + 1 + 4 + 4 + 8 + 8 pins + 4 tick + 8 frame = 50, which
    // snapshot_state_offset must equal.
    if (out.size() != snapshot_state_offset) throw std::logic_error("snapshot header size changed");
    put(out, static_cast<uint64_t>(d.state.size()));
    out.insert(out.end(), d.state.begin(), d.state.end());
    put(out, static_cast<uint64_t>(d.pages.size()));
    for (const PageRef& p : d.pages) {
        put(out, p.range);
        put(out, p.index);
    }
    out.insert(out.end(), d.page_bytes.begin(), d.page_bytes.end());
    // Covers every byte written before it; read_header checks it over the same span.
    put(out, hash_bytes(out.data(), out.size()));
    return out;
}

uint32_t snapshot_format_version() { return format_version; }

// Names the sound choice in the refusal lines of snapshot_from_bytes.
std::string sound_choice_name(uint8_t card) {
    switch (card) {
    case 0: return "the Sound Blaster";
    case 1: return "the Gravis Ultrasound";
    case 2: return "the Sound Blaster Pro";
    case no_sound: return "no sound";
    default: return "an unknown sound choice (" + std::to_string(card) + ")";
    }
}

namespace {

// The header, checked: magic, version, checksum; then the pins and sizes.
// The reader is left at the small state's length.
bool read_header(std::span<const uint8_t> bytes, SnapshotHeader& h, Reader& r, std::string& why) {
    // Magic, version and the trailing hash (20 bytes) must at least be present before any of them
    // is read.
    if (bytes.size() < sizeof magic + sizeof(uint32_t) + sizeof(uint64_t)) {
        why = "too short to be a snapshot";
        return false;
    }
    if (std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        why = "not a snapshot";
        return false;
    }
    uint64_t stored_hash;
    // The hash is taken from the last 8 bytes. The reader gets only the body before it, so the
    // hash can never be read as data.
    std::memcpy(&stored_hash, bytes.data() + bytes.size() - sizeof stored_hash, sizeof stored_hash);
    const std::span<const uint8_t> body = bytes.first(bytes.size() - sizeof stored_hash);
    r = Reader{body, sizeof magic};
    h.version = r.get<uint32_t>();
    // The version is checked before the checksum, so another format gets the version message
    // rather than "damaged".
    if (h.version != format_version) {
        why = "made by another version of the program (snapshot format " + std::to_string(h.version) +
              ", this program reads format " + std::to_string(format_version) + ")";
        return false;
    }
    if (hash_bytes(body.data(), body.size()) != stored_hash) {
        why = "damaged (checksum does not match)";
        return false;
    }
    h.sound_card = r.get<uint8_t>();
    h.time_mode = r.get<uint8_t>();
    h.ticks_per_step = r.get<uint32_t>();
    h.frames_per_step = r.get<uint32_t>();
    h.seed = r.get<uint64_t>();
    h.baseline_hash = r.get<uint64_t>();
    h.tick = r.get<uint32_t>();
    h.frame = r.get<uint64_t>();
    // One check covers a short read in any of the fields above.
    if (!r.ok) {
        why = "truncated";
        return false;
    }
    return true;
}

}  // namespace

// Only the header and sizes are read; no pins are compared and no baseline is needed. The state
// bytes are taken only to reach the page count.
bool read_snapshot_header(std::span<const uint8_t> bytes, SnapshotHeader& h, std::string& why) {
    Reader r{bytes};
    if (!read_header(bytes, h, r, why)) return false;
    h.state_size = r.get<uint64_t>();
    r.take(h.state_size);
    h.page_count = r.get<uint64_t>();
    if (!r.ok) {
        why = "truncated";
        return false;
    }
    return true;
}

// Refusals come in order: header, each pin with its own line, sizes, page list, page bytes, then
// the small state checked without applying it. Only the new SnapshotData is built, so the process
// is left as it was.
std::optional<Snapshot> snapshot_from_bytes(std::span<const uint8_t> bytes, std::string& why) {
    auto refuse = [&why](const std::string& line) {
        why = "snapshot refused: " + line;
        return std::optional<Snapshot>{};
    };
    SnapshotHeader h;
    Reader r{bytes};
    std::string bad_header;
    if (!read_header(bytes, h, r, bad_header)) return refuse(bad_header);
    // read_header left the reader over the body without the trailing hash, so this is the span
    // still to be checked.
    const std::span<const uint8_t> body = r.in;

    auto d = std::make_shared<SnapshotData>();
    // Copies only the pins part of the header.
    d->pins = static_cast<const SnapshotPins&>(h);
    d->tick = h.tick;
    d->frame = h.frame;
    if (!current_baseline()) return refuse("this program has not finished its start-up");
    const SnapshotPins now = current_pins();
    if (d->pins.sound_card != now.sound_card)
        return refuse("taken with " + sound_choice_name(d->pins.sound_card) + ", this run plays " +
                      sound_choice_name(now.sound_card));
    if (d->pins.time_mode != now.time_mode)
        return refuse(std::string("taken in ") + (d->pins.time_mode ? "virtual" : "real") + " time, this run is in " +
                      (now.time_mode ? "virtual" : "real") + " time");
    if (d->pins.ticks_per_step != now.ticks_per_step || d->pins.frames_per_step != now.frames_per_step)
        return refuse("taken at another pace (" + std::to_string(d->pins.frames_per_step) + " frames per " +
                      std::to_string(d->pins.ticks_per_step) + " ticks, this run draws " +
                      std::to_string(now.frames_per_step) + " per " + std::to_string(now.ticks_per_step) + ")");
    if (d->pins.seed != now.seed)
        return refuse("taken with seed " + std::to_string(d->pins.seed) + ", this run has seed " +
                      std::to_string(now.seed));
    if (d->pins.baseline_hash != now.baseline_hash) return refuse("taken over other tables (another start-up)");

    const auto state_size = r.get<uint64_t>();
    const std::span<const uint8_t> state = r.take(state_size);
    const auto pages = r.get<uint64_t>();
    if (!r.ok) return refuse("truncated");
    // Each PageRef takes 8 bytes, so with 80 bytes left at most 10 pages fit. A forged count is
    // refused before reserve allocates for it.
    if (pages > (body.size() - r.pos) / (2 * sizeof(uint32_t))) return refuse("truncated page list");
    d->state.assign(state.begin(), state.end());

    std::vector<host::MemoryRange> memory, ranges;
    host::collect_memory(memory);
    host::collect_ranges(ranges);
    const Baseline& base = *current_baseline();
    if (memory.size() != base.copies.size()) return refuse("this program's memory changed since its start-up");
    d->pages.reserve(static_cast<std::size_t>(pages));
    uint64_t bytes_needed = 0;
    for (uint64_t i = 0; i < pages; ++i) {
        // A braced initialiser evaluates its elements left to right, so the range is read before
        // the index.
        PageRef p{r.get<uint32_t>(), r.get<uint32_t>()};
        if (!r.ok) return refuse("truncated page list");
        if (p.range >= memory.size() || p.index >= page_count(memory[p.range].size))
            return refuse("a page outside this program's memory");
        // Such a range never differs from the baseline, and snapshot never stores its pages.
        if (memory[p.range].sealed) return refuse("a page of memory that never changes (the module image)");
        if (!d->pages.empty()) {
            const PageRef& q = d->pages.back();
            // Strictly ascending: duplicates are refused too, as restore's single cursor requires.
            if (p.range < q.range || (p.range == q.range && p.index <= q.index))
                return refuse("pages out of order");
        }
        d->pages.push_back(p);
        // Summed per page, because the last page of a range may be shorter than 4096.
        bytes_needed += page_length(memory[p.range].size, p.index);
    }
    const std::span<const uint8_t> page_bytes = r.take(bytes_needed);
    if (!r.ok) return refuse("truncated pages");
    // The page bytes must end exactly where the trailing hash begins.
    if (r.pos != body.size()) return refuse("bytes after the pages");
    d->page_bytes.assign(page_bytes.begin(), page_bytes.end());
    // A dry run of every entry against this process's ranges; its error line becomes the refusal.
    const std::string bad = check_state(d->state, ranges);
    if (!bad.empty()) return refuse(bad);
    // The baseline is attached only once everything has passed; the pins already showed its hash
    // to be the one in the bytes.
    d->baseline = current_baseline();
    return Snapshot(std::move(d));
}

// The same hash snapshot_to_bytes appends, for callers that build bytes themselves.
uint64_t snapshot_checksum(std::span<const uint8_t> body) { return hash_bytes(body.data(), body.size()); }


}  // namespace ag
