// SPDX-License-Identifier: MIT
// The text screen in the browser: an 80x25 cell screen drawn into the page's
// #console element, and keys from the page's key events (or a click on a
// menu line) waited for without blocking the browser.
#include <emscripten.h>

#include "host/machine/console.h"
#include "host/machine/text_device.h"
#include "host/machine/text_screen.h"
#include "host/platform/web/web_host.h"

// Page side (web_host.js).
EM_JS(void, ag_js_console_show, (const char* utf8), { AG.showText(UTF8ToString(utf8)); });
EM_JS(int, ag_js_take_key, (), { return AG.takeKey(); });
EM_JS(void, ag_js_waiting_for_key, (int waiting), { AG.setWaitingForKey(waiting != 0); });

namespace ag::host {

namespace {

TextScreen& screen() {
    static TextScreen s;
    return s;
}

void publish() { ag_js_console_show(screen().to_utf8().c_str()); }

class WebConsole final : public TextDevice {
public:
    void write(const std::string& cp437) override;
    void write_at(uint32_t row, uint32_t column, const char* text) override;
    void clear() override;
    int read_key() override;
    void restore() override {}
};

void WebConsole::write(const std::string& cp437) {
    screen().write(cp437);
    publish();
}

void WebConsole::write_at(uint32_t row, uint32_t column, const char* text) {
    screen().write_at(static_cast<int>(row), static_cast<int>(column), text);
    publish();
}

void WebConsole::clear() {
    screen().clear();
    publish();
}

int WebConsole::read_key() {
    int key = ag_js_take_key();
    if (key >= 0) return key;
    ag_js_waiting_for_key(1);
    while ((key = ag_js_take_key()) < 0) {
        web_turn_begins();
        emscripten_sleep(16);
        web_turn_ends();
    }
    ag_js_waiting_for_key(0);
    return key;
}

WebConsole web_console;

}  // namespace

void use_web_console() { set_text_device(&web_console); }

}  // namespace ag::host
