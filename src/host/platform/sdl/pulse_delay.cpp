// SPDX-License-Identifier: MIT
#include "host/platform/sdl/pulse_delay.h"

#include <mutex>

#ifdef AG_HAVE_PULSE
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#endif

namespace ag::host {

namespace {

// Guards the four answer values below. store_answer writes them on the PulseAudio loop's thread
// while pulse_delay reads them from the caller's thread.
std::mutex answer_mutex;
bool answered = false;
double answer_seconds = 0;
std::chrono::steady_clock::time_point answer_at{};

#ifdef AG_HAVE_PULSE

void store_answer(double seconds) {
    std::lock_guard<std::mutex> lock(answer_mutex);
    answered = true;
    answer_seconds = seconds;
    answer_at = std::chrono::steady_clock::now();
}

// A non-null loop means asking has started. start_pulse_delay creates these and stop_pulse_delay
// frees them.
pa_threaded_mainloop* loop = nullptr;
pa_context* context = nullptr;
pa_time_event* timer = nullptr;
std::string own_pid;
// 100000 microseconds, one question every 100 ms.
constexpr pa_usec_t ask_every_usec = 100000;

// One answer per sink input; ours carries this process's id (the server
// copies the client's properties onto its streams).
void on_sink_input(pa_context*, const pa_sink_input_info* info, int eol, void*) {
    // A non-zero eol marks the end of the list and carries no entry.
    if (eol != 0 || info == nullptr) return;
    const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    if (pid == nullptr || own_pid != pid) return;
    // The two latencies are in microseconds, so 20000 + 30000 gives 0.05 s. If several streams
    // carry this pid, each overwrites the last, and the last one listed wins.
    store_answer(static_cast<double>(info->buffer_usec + info->sink_usec) / 1e6);
}

void on_timer(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void*) {
    // The operation's reference is dropped at once: the result arrives through on_sink_input, not
    // through the handle.
    if (pa_context_get_state(context) == PA_CONTEXT_READY) {
        if (pa_operation* op = pa_context_get_sink_input_info_list(context, on_sink_input, nullptr))
            pa_operation_unref(op);
    }
    // Re-armed on every firing, ready or not, so the timer keeps firing every 100 ms from now on.
    pa_context_rttime_restart(context, event, pa_rtclock_now() + ask_every_usec);
}

void on_state(pa_context* c, void*) {
    const pa_context_state_t s = pa_context_get_state(c);
    // Wakes the wait in start_pulse_delay only on READY or a final state. Intermediate states
    // leave it waiting.
    if (s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED)
        pa_threaded_mainloop_signal(loop, 0);
}

#endif

}  // namespace

bool start_pulse_delay() {
    {
        // Cleared even when already running, so pulse_delay reports nothing until a fresh answer
        // arrives.
        std::lock_guard<std::mutex> lock(answer_mutex);
        answered = false;
    }
#ifdef AG_HAVE_PULSE
    if (loop) return true;
    own_pid = std::to_string(static_cast<long>(getpid()));
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "afterglow: output delay");
    bool ready = false;
    if (context) {
        pa_context_set_state_callback(context, on_state, nullptr);
        // The lock is held through connect, start and the wait. pa_threaded_mainloop_wait releases
        // it while waiting, so on_state can run and signal.
        pa_threaded_mainloop_lock(loop);
        // NOAUTOSPAWN: no server is started when none is running.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(loop) >= 0) {
            for (;;) {
                const pa_context_state_t s = pa_context_get_state(context);
                if (s == PA_CONTEXT_READY) {
                    ready = true;
                    break;
                }
                // FAILED or TERMINATED ends the wait without success.
                if (!PA_CONTEXT_IS_GOOD(s)) break;
                pa_threaded_mainloop_wait(loop);
            }
        }
        // The first question goes out 100 ms after the connection is ready.
        if (ready) timer = pa_context_rttime_new(context, pa_rtclock_now() + ask_every_usec, on_timer, nullptr);
        pa_threaded_mainloop_unlock(loop);
    }
    if (!ready) {
        // Undoes whatever was created; stop_pulse_delay checks each handle before freeing it.
        stop_pulse_delay();
        return false;
    }
    return true;
#else
    return false;
#endif
}

void stop_pulse_delay() {
#ifdef AG_HAVE_PULSE
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    if (timer && context) pa_threaded_mainloop_get_api(loop)->time_free(timer);
    timer = nullptr;
    if (context) pa_context_disconnect(context);
    pa_threaded_mainloop_unlock(loop);
    // The loop's thread is stopped after the lock is released. The context and loop are then freed
    // with no thread left to call back.
    pa_threaded_mainloop_stop(loop);
    if (context) pa_context_unref(context);
    context = nullptr;
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
#endif
    std::lock_guard<std::mutex> lock(answer_mutex);
    // Cleared after teardown so a stale answer is never reported.
    answered = false;
}

bool pulse_delay(double& seconds, std::chrono::steady_clock::time_point& at) {
    std::lock_guard<std::mutex> lock(answer_mutex);
    if (!answered) return false;
    // Both values are copied under the lock, so seconds and at come from the same answer.
    seconds = answer_seconds;
    at = answer_at;
    return true;
}

}  // namespace ag::host
