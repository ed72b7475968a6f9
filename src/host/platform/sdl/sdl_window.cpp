// SPDX-License-Identifier: MIT
#include "host/platform/sdl/sdl_window.h"

#include <SDL.h>
#include <algorithm>
#include <array>

#include "host/machine/clock.h"
#include "host/machine/display.h"
#include "host/machine/keyboard.h"
#include "host/machine/text_screen.h"
#include "host/machine/viewer_input.h"
#include "host/platform/sdl/sdl_audio.h"

// The text-mode font: 256 glyphs of 8x16 pixels in code page 437, one byte a
// row (assets/text_font.bin, made by tools/assets/text_font/generate).
namespace ag::embedded {
extern const unsigned char text_font[];
}

namespace ag::host {

namespace {

constexpr const char* default_title = "Afterglow - vuox";
constexpr int glyph_w = 8, glyph_h = 16;
constexpr int text_w = TextScreen::columns * glyph_w;  // 640
constexpr int text_h = TextScreen::rows * glyph_h;     // 400
constexpr uint32_t text_ink = 0xFFAAAAAAu;             // light grey on black, as text mode showed it
constexpr uint32_t text_paper = 0xFF000000u;

// SDL scancodes to the PC keyboard's make codes (set 1) for the keys a user
// may press; everything else sends nothing.
uint8_t pc_scan_code(SDL_Scancode sc) {
    // A result of 0 means the key sends nothing, since pump_events feeds only nonzero codes; a
    // release is the same code with bit 7 set, so A goes down as 0x1E and up as 0x9E.
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_1: return 0x02;
    case SDL_SCANCODE_2: return 0x03;
    case SDL_SCANCODE_3: return 0x04;
    case SDL_SCANCODE_4: return 0x05;
    case SDL_SCANCODE_5: return 0x06;
    case SDL_SCANCODE_6: return 0x07;
    case SDL_SCANCODE_7: return 0x08;
    case SDL_SCANCODE_8: return 0x09;
    case SDL_SCANCODE_9: return 0x0A;
    case SDL_SCANCODE_0: return 0x0B;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_Q: return 0x10;
    case SDL_SCANCODE_W: return 0x11;
    case SDL_SCANCODE_E: return 0x12;
    case SDL_SCANCODE_R: return 0x13;
    case SDL_SCANCODE_T: return 0x14;
    case SDL_SCANCODE_Y: return 0x15;
    case SDL_SCANCODE_U: return 0x16;
    case SDL_SCANCODE_I: return 0x17;
    case SDL_SCANCODE_O: return 0x18;
    case SDL_SCANCODE_P: return 0x19;
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_A: return 0x1E;
    case SDL_SCANCODE_S: return 0x1F;
    case SDL_SCANCODE_D: return 0x20;
    case SDL_SCANCODE_F: return 0x21;
    case SDL_SCANCODE_G: return 0x22;
    case SDL_SCANCODE_H: return 0x23;
    case SDL_SCANCODE_J: return 0x24;
    case SDL_SCANCODE_K: return 0x25;
    case SDL_SCANCODE_L: return 0x26;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_Z: return 0x2C;
    case SDL_SCANCODE_X: return 0x2D;
    case SDL_SCANCODE_C: return 0x2E;
    case SDL_SCANCODE_V: return 0x2F;
    case SDL_SCANCODE_B: return 0x30;
    case SDL_SCANCODE_N: return 0x31;
    case SDL_SCANCODE_M: return 0x32;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_SPACE: return 0x39;
    default: return 0;
    }
}

// The character a key gives at the text screen: digits 1..6 by the key's
// place (the menu's answers, whatever the layout prints on them), Enter, Esc
// and Backspace by their codes, other keys by the layout's character; -1 for
// keys that type nothing.
int text_key(const SDL_Keysym& k) {
    // The digit and Enter cases are tested before the modifier check, so Ctrl+1 or Alt+Enter still
    // give '1' or 13 here, and keypad digits answer the menu like the top row.
    switch (k.scancode) {
    case SDL_SCANCODE_1: case SDL_SCANCODE_KP_1: return '1';
    case SDL_SCANCODE_2: case SDL_SCANCODE_KP_2: return '2';
    case SDL_SCANCODE_3: case SDL_SCANCODE_KP_3: return '3';
    case SDL_SCANCODE_4: case SDL_SCANCODE_KP_4: return '4';
    case SDL_SCANCODE_5: case SDL_SCANCODE_KP_5: return '5';
    case SDL_SCANCODE_6: case SDL_SCANCODE_KP_6: return '6';
    case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    case SDL_SCANCODE_BACKSPACE: return 8;
    default: break;
    }
    if (k.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return -1;
    // SDL's key symbol is the unshifted character, so only letters change case below and shifted
    // punctuation is never produced.
    if (k.sym >= 32 && k.sym < 127) {
        int c = k.sym;
        // Shift and Caps Lock cancel each other: 'a' (97) with Shift alone becomes 'A' (65), while
        // with both held it stays 'a'.
        if (c >= 'a' && c <= 'z' && ((k.mod & KMOD_SHIFT) != 0) != ((k.mod & KMOD_CAPS) != 0)) c -= 32;
        return c;
    }
    return -1;
}

}  // namespace

// Every path sets both w and h, so whatever the caller put in them beforehand is never used.
void window_size_for(const WindowOptions& o, int usable_w, int usable_h, int& w, int& h) {
    // An explicit size counts only when both sides are positive; a single one falls through to
    // scale or the automatic size.
    if (o.width > 0 && o.height > 0) {
        w = o.width;
        h = o.height;
        return;
    }
    if (o.scale > 0) {
        w = 320 * o.scale;
        h = 240 * o.scale;
        return;
    }
    // Room for a title bar and the screen's panels; never larger than 4x.
    constexpr int decorations = 64;
    // Exactly 4:3: a height of whole thirds, a width of whole quarters.
    h = std::min(960, usable_h - decorations);
    // With a usable area of 1366x768, h = min(960, 704) = 704, trimmed to 702, so w = 234 * 4 =
    // 936; with 1920x1080 the cap gives 1280x960.
    h -= h % 3;
    w = h / 3 * 4;
    // A narrow, tall screen is limited by its width instead: usable 800x1280 gives h 960, w 1280,
    // which is too wide, so w = 800 and h = 600.
    if (w > usable_w) {
        w = usable_w - usable_w % 4;
        h = w / 4 * 3;
    }
    // The 320x240 floor applies even when it is larger than the usable area.
    if (w < 320 || h < 240) {
        w = 320;
        h = 240;
    }
}

// A 320x200 frame in a 1440x1080 box gets min(4, 5) = 4; the 640x400 text screen in the same box
// gets 2; a source larger than the box still gets 1.
int whole_factor(int w, int h, int box_w, int box_h) { return std::max(1, std::min(box_w / w, box_h / h)); }

// Integer arithmetic: a 1920x1080 output first tries 1920x1440, which is too tall, so the box
// becomes 1440x1080 at x = 240, y = 0.
void four_by_three_box(int out_w, int out_h, int& x, int& y, int& w, int& h) {
    w = out_w;
    h = out_w * 3 / 4;
    if (h > out_h) {
        h = out_h;
        w = out_h * 4 / 3;
    }
    x = (out_w - w) / 2;
    y = (out_h - h) / 2;
}

bool SdlWindow::open(std::string& error) {
    // A window the viewer closed is never reopened; callers see success and the show methods
    // return early because renderer_ stays null.
    if (window_ || closed_by_viewer_) return true;
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return false;
    }
    int display = options_.display;
    // An out-of-range display index falls back to the first display.
    if (display < 0 || display >= SDL_GetNumVideoDisplays()) display = 0;
    SDL_Rect usable{0, 0, 1280, 1024};
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) SDL_GetDisplayBounds(display, &usable);
    int w = 960, h = 720;
    window_size_for(options_, usable.w, usable.h, w, h);
    window_ = SDL_CreateWindow(default_title, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                               SDL_WINDOWPOS_CENTERED_DISPLAY(display), w, h,
                               SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                   (options_.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!window_) {
        error = SDL_GetError();
        return false;
    }
    fullscreen_ = options_.fullscreen;
    SDL_SetWindowMinimumSize(window_, 320, 240);
    if (options_.icon_rgb && options_.icon_size > 0) {
        // The surface wraps options_.icon_rgb without copying it, with a pitch of three bytes per
        // pixel; the const_cast is only to match SDL's non-const parameter.
        if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
                const_cast<unsigned char*>(options_.icon_rgb), options_.icon_size, options_.icon_size, 24,
                options_.icon_size * 3, SDL_PIXELFORMAT_RGB24)) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
    }
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        error = SDL_GetError();
        // Destroying the window here keeps is_open() false after a failed open, so a later open
        // starts again from nothing.
        close();
        return false;
    }
    // A software renderer scales slowly: there one nearest-neighbour scale
    // straight to the window is the better trade.
    SDL_RendererInfo info;
    // On a software renderer present sets the factor to 0 and never creates big_.
    software_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
    // The first present comes only with the first frame; until then the window shows black.
    SDL_ShowCursor(SDL_DISABLE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    return true;
}

void SdlWindow::close() {
    // Textures are destroyed before the renderer that owns them; zeroing the sizes makes
    // ensure_texture and present build fresh textures after a reopen. closed_by_viewer_ is left as
    // it is.
    if (big_) SDL_DestroyTexture(big_);
    if (source_) SDL_DestroyTexture(source_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    big_ = source_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    source_w_ = source_h_ = big_w_ = big_h_ = 0;
}

bool SdlWindow::ensure_texture(int w, int h) {
    // Switching between the 320x200 frame and the 640x400 text screen recreates the texture; a
    // failed creation leaves the sizes at 0, so the next call tries again.
    if (source_ && source_w_ == w && source_h_ == h) return true;
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    source_w_ = source_ ? w : 0;
    source_h_ = source_ ? h : 0;
    if (source_) SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
    return source_ != nullptr;
}

void SdlWindow::present(int source_w, int source_h) {
    int ww, wh;
    // The renderer's output size is in real pixels, which can be larger than the window size on a
    // high-DPI screen.
    SDL_GetRendererOutputSize(renderer_, &ww, &wh);
    SDL_Rect dest;
    four_by_three_box(ww, wh, dest.x, dest.y, dest.w, dest.h);
    // The source enlarged by the largest whole factor that fits the box,
    // nearest neighbour, then one smooth scale to the box: every source row
    // comes out the same height within one pixel.
    const int factor = software_ ? 0 : whole_factor(source_w, source_h, dest.w, dest.h);
    const int bw = source_w * factor, bh = source_h * factor;
    // big_ is rebuilt only when the enlarged size changes, for instance after a resize that alters
    // the factor or a change of mode.
    if (factor > 0 && (bw != big_w_ || bh != big_h_)) {
        if (big_) SDL_DestroyTexture(big_);
        big_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, bw, bh);
        if (big_) SDL_SetTextureScaleMode(big_, SDL_ScaleModeLinear);
        big_w_ = big_ ? bw : 0;
        big_h_ = big_ ? bh : 0;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // When big_ could not be created, this falls back to a single nearest-neighbour copy straight
    // into the box.
    if (factor > 0 && big_) {
        SDL_SetRenderTarget(renderer_, big_);
        SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        // The clear comes after the render target is reset, so it clears the window, and the bars
        // outside the box stay black.
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, big_, nullptr, &dest);
    } else {
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, source_, nullptr, &dest);
    }
    SDL_RenderPresent(renderer_);
}

void SdlWindow::show_frame(const uint8_t* pixels, const uint8_t* palette) {
    if (!renderer_ || !ensure_texture(screen_width, screen_height)) return;
    std::array<uint32_t, 256> rgb;
    for (int i = 0; i < 256; ++i) {
        // Each palette entry takes three bytes, so palette must hold 768 bytes; colours are packed
        // as ARGB8888 with alpha opaque, to match the texture format.
        rgb[static_cast<std::size_t>(i)] = 0xFF000000u | (uint32_t(expand6(palette[i * 3])) << 16) |
                                           (uint32_t(expand6(palette[i * 3 + 1])) << 8) |
                                           expand6(palette[i * 3 + 2]);
    }
    void* dst;
    int pitch;
    // If the lock fails, the texture keeps its previous contents and those are presented again.
    if (SDL_LockTexture(source_, nullptr, &dst, &pitch) == 0) {
        for (int y = 0; y < screen_height; ++y) {
            // Rows are addressed by SDL's pitch, which can be wider than the visible width times
            // four.
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + y * pitch);
            const uint8_t* src = pixels + y * screen_width;
            for (int x = 0; x < screen_width; ++x) row[x] = rgb[src[x]];
        }
        SDL_UnlockTexture(source_);
    }
    present(screen_width, screen_height);
}

void SdlWindow::show_text(const TextScreen& screen, bool cursor) {
    if (!renderer_ || !ensure_texture(text_w, text_h)) return;
    void* dst;
    int pitch;
    if (SDL_LockTexture(source_, nullptr, &dst, &pitch) != 0) return;
    for (int r = 0; r < TextScreen::rows; ++r) {
        for (int c = 0; c < TextScreen::columns; ++c) {
            // The cell's code picks a 16-byte glyph, one byte per pixel row, and bit 7 of each
            // byte is the leftmost pixel.
            const unsigned char* glyph = embedded::text_font + screen.cell(r, c) * glyph_h;
            const bool under = cursor && r == screen.cursor_row() && c == screen.cursor_column();
            for (int y = 0; y < glyph_h; ++y) {
                auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst) + (r * glyph_h + y) * pitch);
                unsigned bits = glyph[y];
                // The cursor fills the last two pixel rows, 14 and 15, of its cell.
                if (under && y >= 14) bits = 0xFF;  // the underline cursor of text mode
                for (int x = 0; x < glyph_w; ++x)
                    row[c * glyph_w + x] = (bits & (0x80u >> x)) ? text_ink : text_paper;
            }
        }
    }
    SDL_UnlockTexture(source_);
    present(text_w, text_h);
}

namespace {

// The viewer's controls in the show: Space, Left and Right (with Shift, 5 s)
// and Home. A held Space does not toggle again with each repeat.
bool viewer_key_taken(const SDL_KeyboardEvent& k) {
    const bool shift = (k.keysym.mod & KMOD_SHIFT) != 0;
    switch (k.keysym.scancode) {
    case SDL_SCANCODE_SPACE:
        // A repeating Left or Right keeps stepping, whereas Space and Home act once per press.
        // When viewer_key refuses a key it is not taken and goes on to the keyboard port.
        return !k.repeat && viewer_key(ViewerKey::toggle_pause);
    case SDL_SCANCODE_LEFT:
        return viewer_key(shift ? ViewerKey::back_5s : ViewerKey::previous_phase);
    case SDL_SCANCODE_RIGHT:
        return viewer_key(shift ? ViewerKey::forward_5s : ViewerKey::next_phase);
    case SDL_SCANCODE_HOME:
        return !k.repeat && viewer_key(ViewerKey::home);
    default:
        return false;
    }
}

}  // namespace

void SdlWindow::pump_events(bool text_mode, int timeout_ms) {
    // The title is reset only when viewer_title_changes() has moved since the last call, and never
    // while the window is closed.
    if (window_ && title_seen_ != viewer_title_changes()) {
        title_seen_ = viewer_title_changes();
        std::string title = viewer_title_text();
        SDL_SetWindowTitle(window_, title.empty() ? default_title : title.c_str());
    }
    SDL_Event e;
    bool first = true;
    // Only the first event may wait, so one call still drains every queued event; a timeout of 0
    // only polls.
    while (first && timeout_ms > 0 ? SDL_WaitEventTimeout(&e, timeout_ms) : SDL_PollEvent(&e)) {
        first = false;
        switch (e.type) {
        case SDL_QUIT:
        case SDL_WINDOWEVENT:
            if (e.type == SDL_QUIT || e.window.event == SDL_WINDOWEVENT_CLOSE) {
                // The viewer closed the window: in the show it acts as Esc; at a
                // question it ends the input. Either way it stays closed.
                closed_by_viewer_ = true;
                // After this close window_ is null, so later title updates and fullscreen toggles
                // do nothing.
                close();
                feed_scan_code(scan_esc);
                request_frame_loop_attention();
                break;
            }
            // Minimised or hidden: picture and sound stop together and go on
            // from the same moment when the window is back.
            if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
                set_machine_paused(true);
            else if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                     e.window.event == SDL_WINDOWEVENT_MAXIMIZED)
                set_machine_paused(false);
            break;
        case SDL_AUDIODEVICEREMOVED:
            if (!e.adevice.iscapture) sdl_audio_device_removed(e.adevice.which);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            SDL_Scancode sc = e.key.keysym.scancode;
            bool down = e.type == SDL_KEYDOWN;
            // Alt+Enter is recognised on the release as well, and the break at the next check
            // swallows both, so this Enter never reaches the machine or the text queue.
            bool alt_enter = sc == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT);
            if (down && !e.key.repeat && (sc == SDL_SCANCODE_F11 || alt_enter)) {
                toggle_fullscreen();
                break;
            }
            if (alt_enter) break;
            if (text_mode) {
                // A held key types once: its repeats would answer the next
                // question or close the banner unasked.
                int ch = down && !e.key.repeat ? text_key(e.key.keysym) : -1;
                // The queue holds 32 characters in a ring; further keys are dropped while it is
                // full.
                if (ch >= 0 && key_count_ < 32) {
                    keys_[(key_head_ + key_count_) % 32] = ch;
                    ++key_count_;
                }
                break;
            }
            if (down && viewer_key_taken(e.key)) break;
            uint8_t code = pc_scan_code(sc);
            // A key with no make code still goes through viewer_key_taken, but nothing reaches the
            // port.
            if (code) feed_scan_code(down ? code : static_cast<uint8_t>(code | 0x80));
            // Esc ends a paused show at once too.
            if (down && code == scan_esc) request_frame_loop_attention();
            break;
        }
        default:
            break;
        }
    }
}

int SdlWindow::take_key() {
    // Characters come out in typed order, and -1 means the queue is empty.
    if (key_count_ == 0) return -1;
    int k = keys_[key_head_];
    key_head_ = (key_head_ + 1) % 32;
    --key_count_;
    return k;
}

void SdlWindow::toggle_fullscreen() {
    if (!window_) return;
    fullscreen_ = !fullscreen_;
    // The desktop fullscreen mode is used instead of a video mode change; present adapts to
    // whatever output size results.
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

SdlWindow& sdl_window() {
    // One window for the whole program, created on the first call and shared by every caller.
    static SdlWindow w;
    return w;
}

}  // namespace ag::host
