// SPDX-License-Identifier: MIT
// Running the encoder: finding the ffmpeg program, the pipe that feeds it
// frames, the run that adds the sound. Used by afterglow-render; none of it
// runs in the show.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ag::capture {

// Looks a program up like the shell does: a name with a slash is taken as it
// is, otherwise each directory of `path_list` (colon-separated) is tried.
// Returns the full path or "" when there is no such executable.
std::string find_program(const std::string& name, const std::string& path_list);
// The same with the process's own PATH.
std::string find_program(const std::string& name);

struct VideoSettings {
    std::string ffmpeg;      // path of the ffmpeg program
    std::string output;      // the file ffmpeg writes (its extension picks the container)
    int width = 0;
    int height = 0;
    int rate_num = 60;       // frames per second as a fraction
    int rate_den = 1;
    // H.264 quality (0..51, lower is better), x264's speed preset and extra
    // x264 options ("" for none). The defaults suit the show: veryfast gives
    // a slightly smaller file than fast at the same quality in well under half
    // the time, and leaving out the inter partitions smaller than a macroblock
    // saves a further fifth of the encoder's time for 1 % more bytes, since
    // grain, flares and plasma do not move in small blocks
    // (docs/PERFORMANCE.md has the figures).
    int crf = 18;
    std::string preset = "veryfast";
    std::string x264_params = "partitions=i8x8,i4x4";
};

// Starts ffmpeg reading raw YUV 4:2:0 frames (BT.709, limited range, as
// FrameScaler::scale_frame_yuv420 makes them) from a pipe and encoding H.264
// into the output file; the process's stdout/stderr stay shared, and ffmpeg is
// asked to print only errors.
class VideoWriter {
public:
    VideoWriter() = default;
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    bool open(const VideoSettings& settings, std::string& error);
    bool is_open() const { return pid_ > 0; }
    // One frame of width*height*3/2 bytes. False once the pipe has failed
    // (ffmpeg stopped); the error says why.
    bool write_frame(const uint8_t* rgb, std::string& error);
    uint64_t frames_written() const { return frames_; }
    // Closes the pipe and waits for ffmpeg; false when it failed.
    bool finish(std::string& error);

private:
    int fd_ = -1;
    int pid_ = -1;
    std::size_t frame_bytes_ = 0;
    uint64_t frames_ = 0;
};

// x264's speed presets, fastest first ("ultrafast" .. "placebo").
bool is_x264_preset(const std::string& name);

// The command line of the pipe encoder (for tests and messages).
std::vector<std::string> encoder_command(const VideoSettings& settings);

// Runs ffmpeg to put `video` (kept as it is) and the sound of `wav` (encoded
// as AAC) together into `output`. False with the reason when it fails.
bool mux_audio(const std::string& ffmpeg, const std::string& video, const std::string& wav,
               const std::string& output, std::string& error);

// Runs a program with arguments (no shell), waits for it; returns its exit
// status, or -1 when it could not be started or died from a signal.
int run_command(const std::vector<std::string>& argv);

}  // namespace ag::capture
