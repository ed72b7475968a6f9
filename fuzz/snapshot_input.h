// SPDX-License-Identifier: MIT
// The input of the snapshot-bytes fuzz targets, and its structure-aware
// mutator.
//
// An input is a forged snapshot written against one of the real snapshots
// the target took at its start (its "base"): the header and the bytes of
// every page come from the base (pages from the machine once the base is
// restored), the rest from the input, so that a small input stands for a
// whole snapshot and the target adds the checksum. Little-endian:
//   byte 0  which real snapshot is the base (modulo their count)
//   byte 1  frames to run after an accepted restore (at most max_frames)
//   byte 2  bit 0 set: raw form, the rest of the input is the snapshot body
//           after the header (state length, state, page count, pages, page
//           bytes) as it stands; clear: the pieces below
//   pieces  u32 n, n bytes: the small state (n = 0xFFFFFFFF: the base's)
//           u32 n, n x (u32 range, u32 index): the page list as written
//           (n = 0xFFFFFFFF: the base's)
//           u32 n, n x (u16 page, u16 offset, u8 length, bytes): pokes into
//           the written page bytes (page modulo the list's length, offset
//           modulo that page's length), so that memory contents are forged
//           too
// Decoding is lenient (a list cut short ends where the input does, a missing
// one is empty), so that libFuzzer's own byte mutations still give inputs;
// encoding writes the canonical form. The seeds are the real snapshots
// themselves, a few bytes each (the base's state and pages); the mutator
// writes out what it changes in full.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "host/machine/state_registry.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace ag::fuzz {

// Frames one input may run: enough to cross from a seed near the end of a
// phase well into the next one (about 27 ticks at 7 frames every 3 ticks).
constexpr uint8_t max_frames = 64;
constexpr uint8_t raw_form = 1;
constexpr std::size_t max_pokes = 64;
constexpr uint32_t null_index = 0xFFFFFFFFu;
constexpr uint32_t from_base = 0xFFFFFFFFu;

struct PageRef {
    uint32_t range = 0;
    uint32_t index = 0;
};

struct Poke {
    uint16_t page = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> bytes;
};

struct SnapshotInput {
    uint8_t base = 0;
    uint8_t frames = 0;
    uint8_t form = 0;
    bool base_state = false;  // the state is the base's (state is empty)
    bool base_pages = false;  // the page list is the base's (pages is empty)
    std::vector<uint8_t> state;
    std::vector<PageRef> pages;
    std::vector<Poke> pokes;
    std::vector<uint8_t> raw;  // the body after the header, in the raw form
};

namespace detail {

struct Cursor {
    const uint8_t* p;
    std::size_t left;
    template <class T>
    bool get(T& v) {
        if (left < sizeof v) return false;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        left -= sizeof v;
        return true;
    }
};

template <class T>
void put(std::vector<uint8_t>& out, T v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + sizeof v);
}

}  // namespace detail

inline SnapshotInput decode_input(const uint8_t* data, std::size_t size) {
    SnapshotInput in;
    if (size > 0) in.base = data[0];
    if (size > 1) in.frames = data[1];
    if (size > 2) in.form = data[2] & raw_form;
    if (size <= 3) return in;
    if (in.form & raw_form) {
        in.raw.assign(data + 3, data + size);
        return in;
    }
    detail::Cursor c{data + 3, size - 3};
    uint32_t n = 0;
    if (!c.get(n)) return in;
    if (n == from_base) {
        in.base_state = true;
    } else {
        n = static_cast<uint32_t>(std::min<std::size_t>(n, c.left));
        in.state.assign(c.p, c.p + n);
        c.p += n;
        c.left -= n;
    }
    if (!c.get(n)) return in;
    if (n == from_base) {
        in.base_pages = true;
        n = 0;
    }
    for (uint32_t i = 0; i < n; ++i) {
        PageRef r;
        if (!c.get(r.range) || !c.get(r.index)) return in;
        in.pages.push_back(r);
    }
    if (!c.get(n)) return in;
    for (uint32_t i = 0; i < n && in.pokes.size() < max_pokes; ++i) {
        Poke k;
        uint8_t len = 0;
        if (!c.get(k.page) || !c.get(k.offset) || !c.get(len)) return in;
        len = static_cast<uint8_t>(std::min<std::size_t>(len, c.left));
        k.bytes.assign(c.p, c.p + len);
        c.p += len;
        c.left -= len;
        in.pokes.push_back(std::move(k));
    }
    return in;
}

inline std::vector<uint8_t> encode_input(const SnapshotInput& in) {
    std::vector<uint8_t> out = {in.base, in.frames, in.form};
    if (in.form & raw_form) {
        out.insert(out.end(), in.raw.begin(), in.raw.end());
        return out;
    }
    detail::put(out, in.base_state ? from_base : static_cast<uint32_t>(in.state.size()));
    out.insert(out.end(), in.state.begin(), in.state.end());
    detail::put(out, in.base_pages ? from_base : static_cast<uint32_t>(in.pages.size()));
    for (const PageRef& r : in.pages) {
        detail::put(out, r.range);
        detail::put(out, r.index);
    }
    detail::put(out, static_cast<uint32_t>(in.pokes.size()));
    for (const Poke& k : in.pokes) {
        detail::put(out, k.page);
        detail::put(out, k.offset);
        detail::put(out, static_cast<uint8_t>(k.bytes.size()));
        out.insert(out.end(), k.bytes.begin(), k.bytes.end());
    }
    return out;
}

// What the mutator knows of the machine: each real snapshot's small state,
// page list and the layout of its small state (taken right after it), the
// sizes of the memory ranges a
// pointer may name (memory, then targets), how many of them hold pages, and
// the routine table's length.
struct MachineShape {
    // One per base.
    std::vector<std::vector<uint8_t>> states;
    std::vector<std::vector<PageRef>> page_lists;
    std::vector<std::vector<host::StateField>> layouts;
    std::vector<uint64_t> range_sizes;
    std::size_t memory_ranges = 0;
    std::size_t routines = 0;
    std::size_t page_size = 4096;
};

// Changes one part of a decoded input as the format is made of: a field of
// the small state by its kind, the page list, the pokes, the state's length,
// the frames; now and then libFuzzer's own byte-level mutation of the whole.
class SnapshotMutator {
public:
    SnapshotMutator(const MachineShape& shape, unsigned seed) : shape_(shape), rng_(seed) {}

    std::size_t run(uint8_t* data, std::size_t size, std::size_t max_size) {
        if (size < 3 || shape_.layouts.empty() || pick(8) == 0) return LLVMFuzzerMutate(data, size, max_size);
        SnapshotInput in = decode_input(data, size);
        if (in.form & raw_form) {
            // Raw bodies get byte-level mutations only, but sometimes go back
            // to the pieces so that they meet the field mutations again.
            if (pick(4) != 0) return LLVMFuzzerMutate(data, size, max_size);
            in.form = 0;
            in.raw.clear();
        }
        expand(in);
        const int rounds = 1 + pick(2);
        for (int i = 0; i < rounds; ++i) {
            const unsigned what = pick(20);
            if (what < 11)
                field(in);
            else if (what < 14)
                page_list(in);
            else if (what < 16)
                poke(in);
            else if (what < 17)
                state_length(in);
            else if (what < 18)
                in.frames = static_cast<uint8_t>(pick(max_frames + 2u));
            else if (what < 19)
                in.base = static_cast<uint8_t>(pick(static_cast<unsigned>(shape_.layouts.size())));
            else
                to_raw(in);
        }
        const std::vector<uint8_t> out = encode_input(in);
        if (out.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
        std::memcpy(data, out.data(), out.size());
        return out.size();
    }

    // Parts of two inputs: the second's pages or pokes, or a run of its
    // state's bytes at the same place (the same fields when both lie on the
    // same layout), into the first.
    std::size_t cross(const uint8_t* a, std::size_t a_size, const uint8_t* b, std::size_t b_size, uint8_t* out,
                      std::size_t max_size) {
        SnapshotInput x = decode_input(a, a_size);
        SnapshotInput y = decode_input(b, b_size);
        expand(x);
        expand(y);
        if ((x.form | y.form) & raw_form) {
            const std::size_t n = std::min(a_size, max_size);
            std::memcpy(out, a, n);
            return n;
        }
        switch (pick(3)) {
        case 0: x.pages = y.pages; break;
        case 1: x.pokes.insert(x.pokes.end(), y.pokes.begin(), y.pokes.end()); break;
        default: {
            const std::size_t common = std::min(x.state.size(), y.state.size());
            if (common == 0) break;
            const std::size_t from = pick_size(common);
            const std::size_t n = 1 + pick_size(std::min<std::size_t>(common - from, 256));
            std::copy_n(y.state.begin() + static_cast<long>(from), n, x.state.begin() + static_cast<long>(from));
        }
        }
        if (x.pokes.size() > max_pokes) x.pokes.resize(max_pokes);
        std::vector<uint8_t> bytes = encode_input(x);
        if (bytes.size() > max_size) bytes.resize(max_size);
        std::memcpy(out, bytes.data(), bytes.size());
        return bytes.size();
    }

private:
    // What the input takes from its base, written out so that it can change.
    void expand(SnapshotInput& in) const {
        const std::size_t b = in.base % shape_.layouts.size();
        if (in.base_state) in.state = shape_.states[b];
        if (in.base_pages) in.pages = shape_.page_lists[b];
        in.base_state = in.base_pages = false;
    }

    unsigned pick(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(rng_() % n); }
    std::size_t pick_size(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    uint64_t pick64() { return (static_cast<uint64_t>(rng_()) << 32) | rng_(); }

    const std::vector<host::StateField>& layout(const SnapshotInput& in) const {
        return shape_.layouts[in.base % shape_.layouts.size()];
    }

    template <class T>
    static T load(const std::vector<uint8_t>& s, std::size_t at) {
        T v{};
        std::memcpy(&v, s.data() + at, sizeof v);
        return v;
    }
    template <class T>
    static void store(std::vector<uint8_t>& s, std::size_t at, T v) {
        std::memcpy(s.data() + at, &v, sizeof v);
    }

    // One field of the small state, picked from the base's layout.
    void field(SnapshotInput& in) {
        const std::vector<host::StateField>& fields = layout(in);
        if (fields.empty()) return;
        // Pointers and routines are few among many values but are what
        // reaches memory: pick them half of the time.
        const host::StateField* f = &fields[pick_size(fields.size())];
        if (pick(2) == 0) {
            for (int tries = 0; tries < 16 && f->kind == host::StateField::Kind::value; ++tries)
                f = &fields[pick_size(fields.size())];
        }
        if (std::size_t{f->offset} + f->size > in.state.size()) return;
        switch (f->kind) {
        case host::StateField::Kind::pointer:
            if (f->size == 12) return pointer(in.state, f->offset);
            break;
        case host::StateField::Kind::routine:
            if (f->size == 4) return routine(in.state, f->offset);
            break;
        case host::StateField::Kind::flag: {
            static constexpr uint8_t flags[] = {0, 1, 2, 0x80, 0xFF};
            in.state[f->offset] = flags[pick(5)];
            return;
        }
        case host::StateField::Kind::value: break;
        }
        value(in, *f);
    }

    // A pointer towards the values that break code: null (with or without
    // an offset), the first and last byte of its range, one past its end and
    // beyond, another range, an unknown range, offsets near 2^64, small steps.
    void pointer(std::vector<uint8_t>& s, std::size_t at) {
        uint32_t range = load<uint32_t>(s, at);
        uint64_t offset = load<uint64_t>(s, at + 4);
        const std::size_t ranges = shape_.range_sizes.size();
        auto size_of = [this](uint32_t r) { return r < shape_.range_sizes.size() ? shape_.range_sizes[r] : 0; };
        switch (pick(12)) {
        case 0: range = null_index, offset = 0; break;
        case 1: range = null_index, offset = 1 + pick(64); break;
        case 2: offset = 0; break;
        case 3: offset = size_of(range) ? size_of(range) - 1 : 0; break;
        case 4: offset = size_of(range); break;
        case 5: offset = size_of(range) + 1 + pick(16); break;
        case 6: range = static_cast<uint32_t>(pick_size(ranges)); break;
        case 7:
            range = static_cast<uint32_t>(pick_size(ranges));
            offset = pick(2) ? 0 : size_of(range) - std::min<uint64_t>(size_of(range), 1 + pick(64));
            break;
        case 8: range = static_cast<uint32_t>(ranges + pick(3)); break;
        case 9: offset = std::numeric_limits<uint64_t>::max() - pick(64); break;
        case 10: offset += static_cast<uint64_t>(static_cast<int64_t>(pick(33)) - 16); break;
        default: {
            // Near the end of its range, as far as a user's length reaches.
            const uint64_t back = uint64_t{1} << pick(17);
            offset = size_of(range) > back ? size_of(range) - back : pick64() % (size_of(range) + 1);
        }
        }
        store(s, at, range);
        store(s, at + 4, offset);
    }

    void routine(std::vector<uint8_t>& s, std::size_t at) {
        uint32_t index = load<uint32_t>(s, at);
        const uint32_t routines = static_cast<uint32_t>(shape_.routines);
        switch (pick(5)) {
        case 0: index = null_index; break;
        case 1: index = routines ? static_cast<uint32_t>(pick(routines)) : 0; break;
        case 2: index = routines + pick(2); break;
        case 3: index += pick(2) ? 1 : static_cast<uint32_t>(-1); break;
        default: index = routines ? static_cast<uint32_t>(pick(routines)) : 0; break;
        }
        store(s, at, index);
    }

    // A value, read as an integer of its size: the edges of its type, small
    // numbers, lengths and counts near the ranges' sizes and page sizes, a
    // step, a flipped bit, or another field's value of the same size.
    void value(SnapshotInput& in, const host::StateField& f) {
        std::vector<uint8_t>& s = in.state;
        const std::size_t n = std::min<std::size_t>(f.size, 8);
        if (f.size > 8) {
            // An array or a struct written as one field: one of its bytes,
            // or one of its 32-bit words.
            if (pick(2) == 0) {
                s[f.offset + pick_size(f.size)] = static_cast<uint8_t>(interesting(1));
            } else {
                const uint32_t v = static_cast<uint32_t>(interesting(4));
                std::memcpy(s.data() + f.offset + 4 * pick_size(f.size / 4), &v, sizeof v);
            }
            return;
        }
        uint64_t v = 0;
        std::memcpy(&v, s.data() + f.offset, n);
        switch (pick(6)) {
        case 0:
        case 1: v = interesting(n); break;
        case 2: v += static_cast<uint64_t>(static_cast<int64_t>(pick(17)) - 8); break;
        case 3: v ^= uint64_t{1} << pick(static_cast<unsigned>(8 * n)); break;
        case 4: {
            const std::vector<host::StateField>& fields = layout(in);
            for (int tries = 0; tries < 32; ++tries) {
                const host::StateField& g = fields[pick_size(fields.size())];
                if (g.size == f.size && std::size_t{g.offset} + g.size <= s.size()) {
                    std::memcpy(&v, s.data() + g.offset, n);
                    break;
                }
            }
            break;
        }
        default: v = pick64(); break;
        }
        std::memcpy(s.data() + f.offset, &v, n);
    }

    uint64_t interesting(std::size_t bytes) {
        const unsigned bits = static_cast<unsigned>(8 * bytes);
        const uint64_t top = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
        switch (pick(9)) {
        case 0: return 0;
        case 1: return 1 + pick(4);
        case 2: return top;
        case 3: return top >> 1;
        case 4: return (top >> 1) + 1;
        case 5: return (uint64_t{1} << pick(bits)) & top;
        case 6: return ((uint64_t{1} << pick(bits)) - 1) & top;
        case 7: {
            const uint64_t r = shape_.range_sizes.empty() ? 0 : shape_.range_sizes[pick_size(shape_.range_sizes.size())];
            return (r + pick(3) - 1) & top;
        }
        default: return (shape_.page_size * pick(4) + pick(3) - 1) & top;
        }
    }

    // The page list: a page moved to another index or range, to its range's
    // last page, past it or to an unknown range; a page added, dropped,
    // doubled or put out of order.
    void page_list(SnapshotInput& in) {
        std::vector<PageRef>& p = in.pages;
        const std::size_t memory = shape_.memory_ranges;
        auto pages_in = [this](uint32_t r) -> uint32_t {
            if (r >= shape_.memory_ranges) return 0;
            return static_cast<uint32_t>((shape_.range_sizes[r] + shape_.page_size - 1) / shape_.page_size);
        };
        if (p.empty() || pick(5) == 0) {
            PageRef r;
            r.range = static_cast<uint32_t>(pick_size(memory));
            r.index = pages_in(r.range) ? static_cast<uint32_t>(pick(pages_in(r.range))) : 0;
            auto at = std::lower_bound(p.begin(), p.end(), r, [](const PageRef& a, const PageRef& b) {
                return a.range != b.range ? a.range < b.range : a.index < b.index;
            });
            p.insert(at, r);
            return;
        }
        const std::size_t i = pick_size(p.size());
        switch (pick(9)) {
        case 0: p[i].index += pick(2) ? 1 : static_cast<uint32_t>(-1); break;
        case 1: p[i].index = pages_in(p[i].range) ? pages_in(p[i].range) - 1 : 0; break;
        case 2: p[i].index = pages_in(p[i].range) + pick(2); break;
        case 3: p[i].range = static_cast<uint32_t>(pick_size(memory)); break;
        case 4: p[i].range = static_cast<uint32_t>(memory + pick(3)); break;
        case 5: p[i].range = pick(2) ? null_index : static_cast<uint32_t>(shape_.range_sizes.size()); break;
        case 6: p.erase(p.begin() + static_cast<long>(i)); break;
        case 7: p.insert(p.begin() + static_cast<long>(i), p[i]); break;
        default:
            if (p.size() > 1) std::swap(p[i], p[pick_size(p.size())]);
            break;
        }
    }

    // Forged memory contents: a run of bytes set in one written page (a
    // fresh run, or one of the input's runs changed by libFuzzer).
    void poke(SnapshotInput& in) {
        if (!in.pokes.empty() && pick(3) == 0) {
            Poke& k = in.pokes[pick_size(in.pokes.size())];
            k.bytes.resize(std::max<std::size_t>(k.bytes.size(), 1) + 8);
            k.bytes.resize(LLVMFuzzerMutate(k.bytes.data(), k.bytes.size() - 8, std::min<std::size_t>(k.bytes.size(), 255)));
            if (pick(4) == 0) k.offset = static_cast<uint16_t>(k.offset + pick(64) - 32);
            return;
        }
        if (in.pokes.size() >= max_pokes) in.pokes.erase(in.pokes.begin());
        Poke k;
        k.page = static_cast<uint16_t>(pick(65536));
        k.offset = static_cast<uint16_t>(pick(static_cast<unsigned>(shape_.page_size)));
        const std::size_t len = 1 + pick(pick(4) == 0 ? 64 : 4);
        for (std::size_t i = 0; i < len; ++i) k.bytes.push_back(static_cast<uint8_t>(interesting(1)));
        in.pokes.push_back(std::move(k));
    }

    // Fields shifted: bytes cut from or added into the state (at a field's
    // start when the layout has one there), or the state cut short.
    void state_length(SnapshotInput& in) {
        std::vector<uint8_t>& s = in.state;
        const std::vector<host::StateField>& fields = layout(in);
        std::size_t at = s.empty() ? 0 : pick_size(s.size());
        if (!fields.empty() && pick(2)) at = std::min<std::size_t>(fields[pick_size(fields.size())].offset, s.size());
        switch (pick(3)) {
        case 0: s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(std::min(s.size(), at + 1 + pick(12)))); break;
        case 1: s.insert(s.begin() + static_cast<long>(at), 1 + pick(12), static_cast<uint8_t>(interesting(1))); break;
        default: s.resize(at); break;
        }
    }

    // Into the raw form, with the lengths and counts of the body forged.
    void to_raw(SnapshotInput& in) {
        std::vector<uint8_t> body;
        uint64_t state_size = in.state.size();
        uint64_t pages = in.pages.size();
        switch (pick(4)) {
        case 0: state_size += static_cast<uint64_t>(static_cast<int64_t>(pick(17)) - 8); break;
        case 1: state_size = interesting(8); break;
        case 2: pages = interesting(8); break;
        default: pages += pick(3); break;
        }
        detail::put(body, state_size);
        body.insert(body.end(), in.state.begin(), in.state.end());
        detail::put(body, pages);
        for (const PageRef& r : in.pages) {
            detail::put(body, r.range);
            detail::put(body, r.index);
        }
        // No page bytes: the raw form is for the lengths, counts and ends.
        body.resize(body.size() + pick(16));
        in.form = raw_form;
        in.raw = std::move(body);
    }

    const MachineShape& shape_;
    std::minstd_rand rng_;
};

}  // namespace ag::fuzz
