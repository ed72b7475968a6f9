// SPDX-License-Identifier: MIT
#include "host/machine/state_registry.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ag::host {

namespace {

struct Registry {
    std::vector<StateEntry> entries;
    bool entries_sorted = true;
    std::vector<std::pair<std::string, AnyRoutine>> routines[routine_role_count];
    bool routines_sorted[routine_role_count] = {true, true, true, true, true};
};

Registry& registry() {
    static Registry r;
    return r;
}

constexpr uint32_t null_range = 0xFFFFFFFFu;

}  // namespace

void register_state(const StateEntry& entry) {
    Registry& r = registry();
    for (const StateEntry& e : r.entries)
        if (std::strcmp(e.name, entry.name) == 0) throw std::logic_error(std::string("state registered twice: ") + entry.name);
    r.entries.push_back(entry);
    r.entries_sorted = false;
}

const std::vector<StateEntry>& state_entries() {
    Registry& r = registry();
    if (!r.entries_sorted) {
        std::stable_sort(r.entries.begin(), r.entries.end(), [](const StateEntry& a, const StateEntry& b) {
            if (a.order != b.order) return a.order < b.order;
            return std::strcmp(a.name, b.name) < 0;
        });
        r.entries_sorted = true;
    }
    return r.entries;
}

void register_routine(RoutineRole role, const char* name, AnyRoutine routine) {
    Registry& r = registry();
    const auto k = static_cast<std::size_t>(role);
    for (const auto& e : r.routines[k]) {
        if (e.second == routine) return;  // the same routine under a second name is harmless
        if (e.first == name) throw std::logic_error(std::string("two routines named ") + name);
    }
    r.routines[k].emplace_back(name, routine);
    r.routines_sorted[k] = false;
}

const std::vector<std::pair<std::string, AnyRoutine>>& routine_table(RoutineRole role) {
    Registry& r = registry();
    const auto k = static_cast<std::size_t>(role);
    if (!r.routines_sorted[k]) {
        std::sort(r.routines[k].begin(), r.routines[k].end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        r.routines_sorted[k] = true;
    }
    return r.routines[k];
}

void reset_entries(int from, int to) {
    for (const StateEntry& e : state_entries())
        if (e.order >= from && e.order < to && e.reset) e.reset();
}

void collect_memory(std::vector<MemoryRange>& out) {
    const std::size_t first = out.size();
    for (const StateEntry& e : state_entries())
        if (e.memory) e.memory(out);
    for (std::size_t i = first; i < out.size(); ++i) {
        out[i].writable = !out[i].sealed;
        out[i].text = false;
    }
}

void collect_ranges(std::vector<MemoryRange>& out) {
    collect_memory(out);
    const std::size_t first = out.size();
    for (const StateEntry& e : state_entries())
        if (e.targets) e.targets(out);
    for (std::size_t i = first; i < out.size(); ++i) out[i].writable = false;
}

StateIo::StateIo(std::vector<uint8_t>& out, std::span<const MemoryRange> ranges)
    : mode_(Mode::save), out_(&out), ranges_(ranges) {}

StateIo::StateIo(std::span<const uint8_t> in, Mode mode, std::span<const MemoryRange> ranges)
    : mode_(mode), in_(in), ranges_(ranges) {}

void StateIo::fail(const std::string& why) {
    if (error_.empty()) error_ = why + " (" + entry + ")";
}

void StateIo::raw_value(void* p, std::size_t n) {
    if (saving()) {
        const auto* b = static_cast<const uint8_t*>(p);
        if (layout && !grouping_)
            layout->push_back(StateField{static_cast<uint32_t>(out_->size()), static_cast<uint32_t>(n),
                                         StateField::Kind::value, entry});
        out_->insert(out_->end(), b, b + n);
        return;
    }
    if (!ok()) return;
    if (n > in_.size() - pos_) {
        fail("the state ends early");
        return;
    }
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
}

void StateIo::raw(void* p, std::size_t n) {
    if (saving() || applying()) {
        raw_value(p, n);
        return;
    }
    if (!ok()) return;
    if (n > in_.size() - pos_)
        fail("the state ends early");
    else
        pos_ += n;
}

void StateIo::begin_field() {
    if (!saving() || !layout) return;
    grouping_ = true;
    group_start_ = out_->size();
}

void StateIo::end_field(StateField::Kind kind) {
    if (!grouping_) return;
    grouping_ = false;
    layout->push_back(StateField{static_cast<uint32_t>(group_start_), static_cast<uint32_t>(out_->size() - group_start_),
                                 kind, entry});
}

void StateIo::flag(bool& b) {
    uint8_t v = saving() ? (b ? 1 : 0) : 0;
    begin_field();
    raw_value(&v, 1);
    end_field(StateField::Kind::flag);
    if (!saving() && ok() && v > 1) fail("bad flag");
    if (applying() && ok()) b = v != 0;
}

namespace {

// Where a pointer is written: the range it lies inside; only failing that,
// one it points just past the end of (an end marker). Ranges may touch: a
// pointer to the start of one is also one past the end of the one before it
// in memory, and means the one it points into. False when no range holds it.
bool locate(std::span<const MemoryRange> ranges, const uint8_t* q, uint32_t& range, uint64_t& offset) {
    for (int end_marker = 0; end_marker < 2; ++end_marker) {
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            const MemoryRange& m = ranges[i];
            const bool inside = q >= m.data && (end_marker ? q <= m.data + m.size : q < m.data + m.size);
            if (!inside) continue;
            range = static_cast<uint32_t>(i);
            offset = static_cast<uint64_t>(q - m.data);
            return true;
        }
    }
    return false;
}

}  // namespace

void StateIo::pointer(const void*& p) {
    uint32_t range = null_range;
    uint64_t offset = 0;
    room_ = 0;
    range_writable_ = range_text_ = false;
    if (saving()) {
        if (p) {
            // A pointer nobody registered is a fault of the program, not of
            // the bytes: the snapshot could never be restored.
            if (!locate(ranges_, static_cast<const uint8_t*>(p), range, offset))
                throw std::logic_error(std::string("a pointer outside all registered memory in ") + entry);
            room_ = ranges_[range].size - static_cast<std::size_t>(offset);
        }
        begin_field();
        raw_value(&range, sizeof range);
        raw_value(&offset, sizeof offset);
        end_field(StateField::Kind::pointer);
        return;
    }
    raw_value(&range, sizeof range);
    raw_value(&offset, sizeof offset);
    if (!ok()) return;
    const void* q = nullptr;
    if (range == null_range) {
        if (offset != 0) return fail("a null pointer with an offset");
    } else {
        if (range >= ranges_.size()) {
            fail("a pointer into unknown memory");
            return;
        }
        const MemoryRange& m = ranges_[range];
        // One past the end is a valid pointer value (an end marker).
        if (offset > m.size) {
            fail("a pointer past its memory");
            return;
        }
        // Each pointer has one way to be written (the one saving uses), so
        // what is read back writes out the same bytes again.
        uint32_t canonical_range = null_range;
        uint64_t canonical_offset = 0;
        locate(ranges_, m.data + offset, canonical_range, canonical_offset);
        if (canonical_range != range || canonical_offset != offset)
            return fail("a pointer not written as this program writes it");
        q = m.data + offset;
        room_ = m.size - static_cast<std::size_t>(offset);
        range_writable_ = m.writable;
        range_text_ = m.text;
    }
    p = q;  // the caller's local: it stores it only when applying
}

void StateIo::text_ptr(const uint8_t*& p) {
    const void* v = p;
    pointer(v);
    if (saving() || !ok()) return;
    // Any byte of a text is the start of a shorter text on the same line;
    // the last byte of every registered text is its zero.
    if (!v || !range_text_ || room_ == 0) return fail("a text pointer outside the texts");
    if (applying()) p = static_cast<const uint8_t*>(v);
}

void StateIo::routine_index(AnyRoutine& r, RoutineRole role) {
    const auto& table = routine_table(role);
    uint32_t index = null_range;
    if (saving()) {
        if (r) {
            for (std::size_t i = 0; i < table.size(); ++i)
                if (table[i].second == r) index = static_cast<uint32_t>(i);
            if (index == null_range) throw std::logic_error(std::string("a routine that was never registered in ") + entry);
        }
        begin_field();
        raw_value(&index, sizeof index);
        end_field(StateField::Kind::routine);
        return;
    }
    raw_value(&index, sizeof index);
    if (!ok()) return;
    if (index != null_range && index >= table.size()) {
        fail("an unknown routine");
        return;
    }
    r = index == null_range ? nullptr : table[index].second;
}

}  // namespace ag::host
