// Where the sound card's output goes. In real time the machine's audio
// device plays it: its callback, on the audio thread, advances the card (its
// DMA reads and its interrupts included) with interrupts held off. In virtual
// time the card is advanced by exactly one timer tick of time per call and
// its output is written to a WAV file (or dropped), so a render gives the
// same sound on every run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ag::host {

// The rate at which the card's output is resampled (the audio device may
// pick another in real time).
constexpr uint32_t audio_output_rate = 44100;

// Real time: opens the audio device and starts its callback. False with a
// reason when the machine has none (or the program was built without SDL).
bool open_audio_device(std::string& why);
bool audio_device_open();
uint32_t audio_device_rate();

// Virtual time: from now on advance_audio_one_tick plays the card; with a
// path its output goes to that file as 16-bit stereo PCM at
// audio_output_rate. False with a reason when the file cannot be created.
bool start_virtual_audio(const std::string& wav_path, std::string& why);
bool virtual_audio_active();
// Plays one period of timer channel 0 (its current divisor) on the card.
void advance_audio_one_tick();
uint64_t audio_frames_rendered();

// Stops the audio device (never call it with interrupts held off: it waits
// for the callback).
void close_audio_device();
// Ends virtual audio and finishes the WAV file (its header gets the sizes).
// Returns false when the file could not be written completely.
bool finish_virtual_audio();
// Both of the above.
bool close_audio_output();

void reset_audio_out();

// What the audio device's callback does: `frames` stereo frames of the
// virtual cards' output at `rate`, with interrupts held off (the cards'
// interrupts run inside).
void render_cards(int16_t* out, std::size_t frames, uint32_t rate);

// The device back ends: SDL2 on the desktop (sdl_audio.cpp), WebAudio in the
// browser (web_audio.cpp).
bool sdl_open_audio(uint32_t wanted_rate, uint32_t& rate, std::string& why);
void sdl_close_audio();
bool web_open_audio(uint32_t& rate, std::string& why);
void web_close_audio();

}  // namespace ag::host
