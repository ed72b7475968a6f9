// Sharing the show as pictures and films: the 4:3 frame scaler, the contact
// sheet with its labels, and the writer that feeds frames to the ffmpeg
// program over a pipe. Used by afterglow-render; none of it runs in the show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ag::capture {

// ---- The 4:3 frame scaler ---------------------------------------------------
// The 320x200 frame is shown on a 4:3 screen, so its pixels are 1.2 times as
// tall as wide. The scaler repeats every pixel `scale` times across and
// stretches the rows to 240*scale output rows by area: an output row that lies
// inside one source row is an exact copy of it; one that straddles a seam
// between two rows mixes just those two, weighted by how much of each it
// covers (in linear light, so a bright line keeps its brightness). Nothing is
// blurred across columns or beyond a seam.
class FrameScaler {
public:
    static constexpr int max_scale = 8;
    explicit FrameScaler(int scale);

    int scale() const { return scale_; }
    int width() const { return 320 * scale_; }   // always even
    int height() const { return 240 * scale_; }  // always even
    std::size_t rgb_bytes() const { return static_cast<std::size_t>(width()) * height() * 3; }

    // pixels: 320x200 palette indices; palette: 768 components of 0..63.
    // rgb: width()*height()*3 bytes, rows top to bottom, R G B.
    void scale_frame(const uint8_t* pixels, const uint8_t* palette, uint8_t* rgb) const;

    // The same picture as the encoder takes it: planar YUV 4:2:0 with the HD
    // (BT.709) matrix in the limited range 16..235 / 16..240. yuv:
    // yuv420_bytes(), the Y plane (width x height), then U and V (each
    // width/2 x height/2). Each chroma sample is the mean of the 2x2 pixels it
    // covers. Equal to converting scale_frame's RGB, but made from the 320
    // source columns, so a pixel is converted once, not `scale` times.
    std::size_t yuv420_bytes() const { return rgb_bytes() / 2; }
    void scale_frame_yuv420(const uint8_t* pixels, const uint8_t* palette, uint8_t* yuv) const;

    // How output row y is made: source rows `first` and `first + 1` with
    // weights `weight_first` and 5 - `weight_first` (fifths of the row's
    // height); weight_first == 5 means a plain copy of `first`.
    struct RowMix {
        int first;
        int weight_first;
    };
    const RowMix& row_mix(int y) const { return rows_[static_cast<std::size_t>(y)]; }

private:
    // Source row `m.first` (or the mix of it and the next) in RGB, 320 pixels;
    // `scratch` holds a mixed row.
    const uint8_t* source_row(const RowMix& m, uint8_t* scratch) const;
    void palette_to_rgb(const uint8_t* pixels, const uint8_t* palette) const;

    int scale_;
    std::vector<RowMix> rows_;
    std::vector<int> chroma_columns_;           // per output column: the source column it shows
    mutable std::vector<uint8_t> source_rgb_;   // 320x200 after the palette
    mutable std::vector<uint8_t> mixed_row_;    // two 320-pixel rows
};

// BT.709 limited-range Y, U and V of one sRGB colour (the scaler's formulas).
struct Yuv {
    uint8_t y, u, v;
};
Yuv rgb_to_yuv709(uint8_t r, uint8_t g, uint8_t b);

// sRGB byte <-> 16-bit linear light, as the scaler mixes rows.
uint16_t srgb_to_linear16(uint8_t v);
uint8_t linear16_to_srgb(uint16_t v);

// ---- Labels -------------------------------------------------------------------
// A 5x7 pixel font of our own with two rows below the base line for g, j, p,
// q, y (digits, lower-case letters, a few signs; upper case is drawn as lower
// case, anything else as a blank), drawn into an RGB picture at an integer
// size, clipped at the picture's edges.
constexpr int label_glyph_width = 5;
constexpr int label_glyph_height = 9;
constexpr int label_advance = 6;  // glyph plus one column of space
// Width in pixels of `text` drawn at `size`.
int label_width(const std::string& text, int size);
void draw_label(uint8_t* rgb, int width, int height, int x, int y, const std::string& text, int size,
                const uint8_t colour[3]);

// ---- The contact sheet -------------------------------------------------------
// One frame from the middle of each running phase of the show (1..39), each
// scaled to 4:3 at size 1 (320x240) with a strip below it naming the phase and
// the tick it was taken at.
class ContactSheet {
public:
    static constexpr int first_phase = 1;
    static constexpr int last_phase = 39;
    static constexpr int columns = 8;
    static constexpr int cell_width = 320;
    static constexpr int frame_height = 240;
    static constexpr int label_height = 24;
    static constexpr int gap = 8;

    ContactSheet();
    // The tick whose frame stands for a phase: the middle of its ticks.
    static uint32_t capture_tick(int phase);
    // Offers the frame drawn while the timeline stands at `tick`; the first
    // frame at or after a phase's capture tick is kept for that phase.
    void offer_frame(uint32_t tick, const uint8_t* pixels, const uint8_t* palette);
    bool has_frame(int phase) const;
    uint32_t frame_tick(int phase) const;

    int width() const;
    int height() const;
    // The whole sheet as RGB (phases not reached stay dark, still labelled).
    std::vector<uint8_t> compose() const;
    bool write_png(const std::string& path) const;

private:
    FrameScaler scaler_;
    std::vector<std::vector<uint8_t>> frames_;  // RGB 320x240 per phase
    std::vector<uint32_t> ticks_;
    std::size_t next_ = 0;  // the first phase not yet captured
};

// ---- The ffmpeg pipe -------------------------------------------------------------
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

// ---- Progress ----------------------------------------------------------------
// "[=====     ] tick 1200/3900  0:42 left" for a terminal line; the time left
// is estimated from the time spent so far and shown once some work is done.
std::string progress_line(uint32_t tick, uint32_t until, double elapsed_seconds, int bar_width = 40);

}  // namespace ag::capture
