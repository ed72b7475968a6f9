// SPDX-License-Identifier: MIT
// The viewer's controls as the machine's platforms hand them on: keys that
// are not the program's (pause, jumps) and the window title that reports
// them. The show's front registers the handler; the platforms (the window,
// the page) call viewer_key() for the keys they recognise and show the title
// the front sets. Nothing here reaches the keyboard port: the show itself
// never sees these keys.
#pragma once
#include <functional>
#include <string>

namespace ag::host {

enum class ViewerKey : int {
    toggle_pause = 1,
    previous_phase = 2,
    next_phase = 3,
    back_5s = 4,
    forward_5s = 5,
    home = 6,
};

// Returns true when the key was taken (a show is running and it acts on it);
// a key not taken goes on to the keyboard port as before.
using ViewerKeyHandler = std::function<bool(ViewerKey)>;
void set_viewer_key_handler(ViewerKeyHandler handler);
bool viewer_key(ViewerKey key);

// A request the frame loop must act on between two frames (a seek): a wait
// for machine time (a pause, the next frame's moment) breaks off at once.
void request_frame_loop_attention();
bool frame_loop_attention_requested();
void clear_frame_loop_attention();

// The title the window (and the page) shows; platforms read it when it
// changes (the counter goes up with each change).
void set_viewer_title(const std::string& title);
std::string viewer_title_text();
unsigned viewer_title_changes();

void reset_viewer_input();

}  // namespace ag::host
