// SPDX-License-Identifier: MIT
// One list of every subsystem's record. Each subsystem registers, once, from
// the file that holds its state: how to reset it, how to write and read its
// small state (StateIo), which memory it owns (saved page by page), and which
// memory its pointers may point at. reset_everything, snapshots and their
// restore all walk this list, so nothing is left out of a hand-written one.
//
// The list sits at the bottom of the layers: devices and cards register
// without knowing the front. Entries are walked in their order key (then
// name), never in the order static initialisation happened to add them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <atomic>
#include <vector>

namespace ag::host {

struct MemoryRange {
    uint8_t* data = nullptr;
    std::size_t size = 0;
    // Constant zero-terminated one-line texts (captions) that a text
    // pointer may point into: drawing any suffix of one stays on its line.
    bool text = false;
    // Memory whose bytes never change once start-up is done (the module
    // image the player checked): snapshot bytes may not bring pages of it,
    // and no pointer read from bytes may write into it.
    bool sealed = false;
    // Set by collect_ranges: memory the machine owns and may write (state
    // memory that is not sealed), as opposed to constant tables.
    bool writable = false;
};

// Any routine pointer (tick routines, frame routines, interrupt handlers).
using AnyRoutine = void (*)();

// What a routine is for. Each role has its own table of routines, so bytes
// can name only a routine of the role the field holds: a frame routine can
// never be installed as a card's interrupt handler (which runs wherever the
// cards are fed, with interrupts held off).
enum class RoutineRole : uint8_t {
    frame,        // the timeline's frame routine
    tick,         // the phases' tick routines
    timer_irq,    // handlers of the timer's line (the main thread's ticks)
    card_irq,     // handlers of a sound card's line (raised as the cards are fed)
    player_hook,  // the player's call on each tick
};
constexpr int routine_role_count = 5;

// One field of the small state as saving wrote it: where it lies in the
// bytes and what it is (tools and the fuzz target's mutator use this to
// change one field at a time).
struct StateField {
    enum class Kind : uint8_t { value, flag, pointer, routine };
    uint32_t offset = 0;
    uint32_t size = 0;
    Kind kind = Kind::value;
    const char* entry = "";
};

// Writes a record into bytes, or reads it back. Reading happens twice: once
// to check everything (nothing is stored), then to apply. Pointers are
// written as (memory range, offset) and routines as indexes into the table
// of registered routines, so the bytes mean the same in another process.
class StateIo {
public:
    enum class Mode { save, check, apply };

    explicit StateIo(std::vector<uint8_t>& out, std::span<const MemoryRange> ranges);
    StateIo(std::span<const uint8_t> in, Mode mode, std::span<const MemoryRange> ranges);

    bool saving() const { return mode_ == Mode::save; }
    bool applying() const { return mode_ == Mode::apply; }
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(const std::string& why);
    // The entry being written or read (for messages).
    const char* entry = "";
    // When set while saving, every field written is recorded here.
    std::vector<StateField>* layout = nullptr;
    // Every byte read, and nothing left over.
    bool at_end() const { return pos_ == in_.size(); }

    void raw(void* p, std::size_t n);
    template <class T>
    void pod(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        raw(&v, sizeof v);
    }
    void flag(bool& b);
    template <class T>
    void atomic(std::atomic<T>& v) {
        if constexpr (std::is_same_v<T, bool>) {
            // As a flag: any byte but 0 and 1 is refused, never loaded as a bool.
            bool b = saving() ? v.load() : false;
            flag(b);
            if (applying() && ok()) v.store(b);
        } else {
            static_assert(std::is_integral_v<T>);
            T t = saving() ? v.load() : T{};
            raw_value(&t, sizeof t);
            if (applying() && ok()) v.store(t);
        }
    }
    // A value that must pass `valid` to be taken (indexes into tables).
    template <class T, class Check>
    void checked(T& v, Check valid, const char* what) {
        static_assert(std::is_trivially_copyable_v<T>);
        T t = saving() ? v : T{};
        raw_value(&t, sizeof t);
        if (!saving() && ok() && !valid(t)) fail(std::string("bad ") + what);
        if (applying() && ok()) v = t;
    }
    // A field read into the caller's local in every mode, for checks that
    // compare fields with each other; the caller stores it only when
    // applying (and only once everything passed).
    template <class T>
    void value(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        raw_value(&v, sizeof v);
    }
    // A value in [lo, hi].
    template <class T>
    void in_range(T& v, T lo, T hi, const char* what) {
        checked(v, [lo, hi](T t) { return t >= lo && t <= hi; }, what);
    }
    // Every pointer carries the length its users touch from where it points
    // (`need` bytes), and one read from bytes must also be aligned for T.
    // A pointer the program reads through, never null:
    template <class T>
    void ptr(T*& p, std::size_t need) {
        pointer_with(p, need, Use::read, "pointer");
    }
    // One the code tests for null before it uses it:
    template <class T>
    void ptr_or_null(T*& p, std::size_t need) {
        pointer_with(p, need, Use::read_or_null, "pointer");
    }
    // One the program writes through: never null, and only into memory the
    // machine owns and may change (never a constant table or sealed memory).
    template <class T>
    void writable_ptr(T*& p, std::size_t need) {
        pointer_with(p, need, Use::write, "pointer");
    }
    // A text pointer: into one of the registered constant texts.
    void text_ptr(const uint8_t*& p);
    // A pointer that must pass `valid` (e.g. one of a few known objects);
    // null only if `valid` takes it.
    template <class T, class Check>
    void ptr(T*& p, Check valid, const char* what) {
        T* q = nullptr;
        if (!read_pointer(p, q)) return;
        if (!valid(q)) return fail(std::string("bad ") + what);
        if (applying()) p = q;
    }
    // Bytes from the last pointer read or written to the end of its memory
    // (0 for a null pointer): what a length that goes with it may reach.
    std::size_t pointer_room() const { return room_; }
    // A routine of the given role. Null (no routine) only where the code
    // tests for it before a call (Null::taken).
    enum class Null { refused, taken };
    template <class F>
    void routine(F& f, RoutineRole role, Null null = Null::taken) {
        static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
        AnyRoutine r = reinterpret_cast<AnyRoutine>(f);
        routine_index(r, role);
        if (!saving() && ok() && !r && null == Null::refused) fail("no routine where one is called");
        if (applying() && ok()) f = reinterpret_cast<F>(r);
    }

private:
    // Writes `p` (saving) or reads a pointer into `q`, aligned for T; false
    // when saving or when the bytes were refused.
    template <class T>
    bool read_pointer(T* p, T*& q) {
        const void* v = p;
        pointer(v);
        if (saving() || !ok()) return false;
        q = static_cast<T*>(const_cast<void*>(v));
        if constexpr (!std::is_void_v<T>) {
            if (reinterpret_cast<std::uintptr_t>(q) % alignof(T) != 0) {
                fail("a misaligned pointer");
                return false;
            }
        }
        return true;
    }
    enum class Use { read, read_or_null, write };
    template <class T>
    void pointer_with(T*& p, std::size_t need, Use use, const char* what) {
        T* q = nullptr;
        if (!read_pointer(p, q)) return;
        if (!q) {
            if (use != Use::read_or_null) return fail(std::string("a null ") + what);
        } else {
            if (room_ < need) return fail(std::string(what) + " too near the end of its memory");
            if (use == Use::write && !range_writable_) return fail(std::string(what) + " into memory that may not be written");
        }
        if (applying()) p = q;
    }

    // Reads into `p` whatever the mode (p is a local of the caller).
    void raw_value(void* p, std::size_t n);
    void pointer(const void*& p);
    void routine_index(AnyRoutine& r, RoutineRole role);
    // Several writes recorded in the layout as one field.
    void begin_field();
    void end_field(StateField::Kind kind);

    Mode mode_;
    std::vector<uint8_t>* out_ = nullptr;
    std::span<const uint8_t> in_;
    std::size_t pos_ = 0;
    std::span<const MemoryRange> ranges_;
    std::string error_;
    std::size_t room_ = 0;
    bool range_writable_ = false;
    bool range_text_ = false;
    bool grouping_ = false;
    std::size_t group_start_ = 0;
};

struct StateEntry {
    int order = 0;
    const char* name = "";
    void (*reset)() = nullptr;
    // The small state, written and read field by field.
    void (*transfer)(StateIo&) = nullptr;
    // Memory whose bytes belong to the state (saved page by page).
    void (*memory)(std::vector<MemoryRange>&) = nullptr;
    // Memory that pointers may point at but whose bytes are not state
    // (constant captions, tables that never change).
    void (*targets)(std::vector<MemoryRange>&) = nullptr;
};

// Order keys: the machine's parts below 200, in the order they must reset
// (the audio output first, then each card, then the bus and the devices);
// the show's parts from 200.
constexpr int front_order = 200;

void register_state(const StateEntry& entry);
// Registered entries in their order.
const std::vector<StateEntry>& state_entries();

// A static object in the file that holds the state: the entry exists exactly
// when the state is linked in, so the static library's linker cannot drop
// one without the other.
struct StateRegistration {
    explicit StateRegistration(const StateEntry& e) { register_state(e); }
};

void register_routine(RoutineRole role, const char* name, AnyRoutine routine);
struct RoutineRegistration {
    template <class F>
    RoutineRegistration(RoutineRole role, const char* name, F f) {
        register_routine(role, name, reinterpret_cast<AnyRoutine>(f));
    }
};
// The registered routines of a role, sorted by name (the same in every
// process).
const std::vector<std::pair<std::string, AnyRoutine>>& routine_table(RoutineRole role);

// Resets the entries whose order lies in [from, to).
void reset_entries(int from, int to);

// Every content range (memory) of every entry, in order; then `targets`.
// Both mark which ranges are writable (memory that is not sealed).
void collect_memory(std::vector<MemoryRange>& out);
void collect_ranges(std::vector<MemoryRange>& out);  // memory, then targets

}  // namespace ag::host
