// SPDX-License-Identifier: MIT
#include "capture/encoder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// environ is the process's own environment; both spawn calls pass it on unchanged, so ffmpeg sees
// the same variables as this program.
extern char** environ;

namespace ag::capture {

std::string find_program(const std::string& name, const std::string& path_list) {
    // A candidate counts only if it exists, is a regular file (so a directory with its x bit set
    // is rejected) and this process may execute it.
    auto runnable = [](const std::string& p) {
        struct stat st;
        return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
    };
    if (name.empty()) return "";
    // A name with a slash is checked as given (relative names against the current directory) and
    // never searched for.
    if (name.find('/') != std::string::npos) return runnable(name) ? name : "";
    std::size_t pos = 0;
    // The test uses <= so that a trailing colon still yields one last empty entry: "/usr/bin:"
    // tries "/usr/bin/name", then pos reaches 9 == size and "./name" is tried.
    while (pos <= path_list.size()) {
        std::size_t colon = path_list.find(':', pos);
        std::string candidate = path_list.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos);
        // An empty entry, from a leading, trailing or doubled colon, stands for the current
        // directory, as in the shell.
        if (candidate.empty()) candidate.push_back('.');
        candidate.push_back('/');
        candidate.append(name);
        if (runnable(candidate)) return candidate;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    return "";
}

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    // With no PATH in the environment, this fixed list is searched instead.
    return find_program(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

namespace {

// The pointers point into the strings of `args`, so `args` must outlive the returned vector;
// exec-style calls need the closing null.
std::vector<char*> c_argv(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// -1 when the process died from a signal or could not be waited for.
int wait_status(pid_t pid) {
    int status = 0;
    // A signal that interrupts the wait is not a failure, so the wait is retried.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A normal exit gives its status (0..255); death by a signal gives -1, the same value as a
    // failed wait.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int run_command(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<char*> args = c_argv(argv);
    pid_t pid;
    // posix_spawnp searches PATH for args[0]; a failed start gives -1, so callers cannot tell it
    // from death by a signal.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return wait_status(pid);
}

bool is_x264_preset(const std::string& name) {
    static const char* const presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                          "medium",    "slow",      "slower",   "veryslow", "placebo"};
    for (const char* p : presets) {
        if (name == p) return true;
    }
    return false;
}

std::vector<std::string> encoder_command(const VideoSettings& s) {
    // Options before "-i pipe:0" describe the raw input and those after it describe the output;
    // e.g. 1280x960 at 60/1 gives "-video_size 1280x960 -framerate 60/1".
    std::vector<std::string> command = {s.ffmpeg,
            "-hide_banner", "-loglevel", "error", "-nostats", "-y",
            // The frames come already in 4:2:0 with the HD matrix
            // (FrameScaler::scale_frame_yuv420); the stream says so.
            "-f", "rawvideo", "-pix_fmt", "yuv420p",
            "-video_size", std::to_string(s.width) + "x" + std::to_string(s.height),
            "-framerate", std::to_string(s.rate_num) + "/" + std::to_string(s.rate_den),
            "-color_range", "tv", "-i", "pipe:0",
            "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv",
            "-c:v", "libx264", "-preset", s.preset, "-crf", std::to_string(s.crf)};
    if (!s.x264_params.empty()) {
        command.push_back("-x264-params");
        command.push_back(s.x264_params);
    }
    // +faststart has ffmpeg move the file's index to the front once encoding ends, so playback can
    // start before the whole file is read.
    for (const char* a : {"-movflags", "+faststart"}) command.push_back(a);
    command.push_back(s.output);
    return command;
}

// Errors are dropped here; a caller who needs them calls finish() first.
VideoWriter::~VideoWriter() {
    std::string ignored;
    if (is_open()) finish(ignored);
}

bool VideoWriter::open(const VideoSettings& settings, std::string& error) {
    if (is_open()) {
        error = "the video writer is already open";
        return false;
    }
    // 4:2:0 halves both dimensions for chroma, so 1280x960 passes and 1281x960 is refused.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2) {
        error = "the video size must be positive and even";
        return false;
    }
    if (find_program(settings.ffmpeg).empty()) {
        error = "cannot run '" + settings.ffmpeg + "' (ffmpeg is needed for video: install the Debian package ffmpeg)";
        return false;
    }
    // A stopped encoder must show as a failed write, not end this process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the dup2 below gives ffmpeg its own
    // copy of the read end as stdin.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::vector<std::string> command = encoder_command(settings);
    std::vector<char*> args = c_argv(command);
    pid_t pid;
    // posix_spawn returns the error number instead of setting errno, hence strerror(rc).
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its read end so that once ffmpeg exits, writes fail with EPIPE instead of
    // blocking on a pipe nobody reads.
    close(fds[0]);
    if (rc != 0) {
        close(fds[1]);
        error = "cannot start " + settings.ffmpeg + ": " + std::strerror(rc);
        return false;
    }
    fd_ = fds[1];
    pid_ = pid;
    // The Y plane plus two quarter-size chroma planes: 1280x960 gives 1228800 * 3 / 2 = 1843200
    // bytes.
    frame_bytes_ = static_cast<std::size_t>(settings.width) * settings.height * 3 / 2;
    // A pipe that holds a whole frame at scale 3 (1 MiB, the usual limit for
    // a user) takes it in one write instead of waking ffmpeg for every 64 KiB;
    // where the system allows less, the pipe keeps its default size.
    (void)fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    frames_ = 0;
    return true;
}

bool VideoWriter::write_frame(const uint8_t* rgb, std::string& error) {
    if (fd_ < 0) {
        error = "the video pipe is closed";
        return false;
    }
    // A pipe write may take fewer bytes than asked, so the loop goes on until the whole frame is
    // in.
    std::size_t done = 0;
    while (done < frame_bytes_) {
        ssize_t n = ::write(fd_, rgb + done, frame_bytes_ - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("ffmpeg stopped taking frames (") + std::strerror(errno) + ")";
            // Only the pipe is closed: pid_ stays, so is_open() remains true and finish() can
            // still reap ffmpeg and report its status.
            close(fd_);
            fd_ = -1;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ++frames_;
    return true;
}

bool VideoWriter::finish(std::string& error) {
    if (!is_open()) {
        error = "the video writer is not open";
        return false;
    }
    // Closing the write end gives ffmpeg end of input, so it can finish the file and exit; a
    // failed write_frame may already have closed it.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    int status = wait_status(pid_);
    // Cleared even when ffmpeg failed, so the destructor does not wait a second time.
    pid_ = -1;
    if (status != 0) {
        error = status < 0 ? "ffmpeg was stopped" : "ffmpeg failed (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool mux_audio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
               const std::string& output, std::string& error) {
    if (find_program(ffmpeg).empty()) {
        error = "cannot run '" + ffmpeg + "' (ffmpeg is needed for video: install the Debian package ffmpeg)";
        return false;
    }
    // -nostdin keeps ffmpeg off the terminal; the maps take the first video stream of `video` and
    // the first audio stream of `wav`, and the video is copied, not encoded again.
    int status = run_command({ffmpeg, "-hide_banner", "-loglevel", "error", "-nostats", "-nostdin", "-y",
                              "-i", video, "-i", wav, "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy",
                              "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", output});
    if (status != 0) {
        error = "ffmpeg could not add the sound to " + output +
                (status < 0 ? std::string(" (stopped)") : " (exit status " + std::to_string(status) + ")");
        return false;
    }
    return true;
}

}  // namespace ag::capture
