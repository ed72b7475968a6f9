// SPDX-License-Identifier: MIT
#include "host/machine/viewer_input.h"

#include <atomic>
#include <mutex>

#include "host/machine/state_registry.h"

namespace ag::host {

namespace {

// The title is guarded by the mutex, and title_changes counts its changes so platforms can poll it
// cheaply. The attention flag is atomic and needs no lock.
struct ViewerInput {
    ViewerKeyHandler handler;
    std::atomic<bool> attention{false};
    std::mutex title_mutex;
    std::string title;
    std::atomic<unsigned> title_changes{0};
};

ViewerInput& state() {
    static ViewerInput v;
    return v;
}

}  // namespace

void set_viewer_key_handler(ViewerKeyHandler handler) { state().handler = std::move(handler); }

bool viewer_key(ViewerKey key) {
    ViewerInput& v = state();
    // When no handler is registered, the result is false.
    return v.handler ? v.handler(key) : false;
}

void request_frame_loop_attention() { state().attention.store(true); }
bool frame_loop_attention_requested() { return state().attention.load(); }
void clear_frame_loop_attention() { state().attention.store(false); }

void set_viewer_title(const std::string& title) {
    ViewerInput& v = state();
    std::lock_guard<std::mutex> lock(v.title_mutex);
    // An unchanged title leaves the counter alone, so a platform polling the counter does not
    // re-read the title for nothing.
    if (title == v.title) return;
    v.title = title;
    v.title_changes.fetch_add(1);
}

std::string viewer_title_text() {
    ViewerInput& v = state();
    std::lock_guard<std::mutex> lock(v.title_mutex);
    return v.title;
}

unsigned viewer_title_changes() { return state().title_changes.load(); }

void reset_viewer_input() {
    ViewerInput& v = state();
    v.handler = nullptr;
    v.attention.store(false);
    std::lock_guard<std::mutex> lock(v.title_mutex);
    v.title.clear();
    // The counter goes up even when the title was already empty, so every platform re-reads the
    // now empty title.
    v.title_changes.fetch_add(1);
}

namespace {

// The viewer's handler and the title belong to the program, not to the
// machine's state: reset only.
const StateRegistration viewer_input_state{StateEntry{
    .order = 196,
    .name = "viewer_input",
    .reset = reset_viewer_input,
}};

}  // namespace

}  // namespace ag::host
