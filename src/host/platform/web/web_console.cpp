// The text screen in the browser: an 80x25 cell screen drawn into the page's
// #console element, and keys from the page's key events (or a click on a
// menu line) waited for without blocking the browser.
#include <emscripten.h>

#include "host/console.h"
#include "host/console_backend.h"
#include "host/text_screen.h"

// Page side (web_host.js).
EM_JS(void, ag_js_console_show, (const char* utf8), { AG.showText(UTF8ToString(utf8)); });
EM_JS(int, ag_js_take_key, (), { return AG.takeKey(); });
EM_JS(void, ag_js_waiting_for_key, (int waiting), { AG.setWaitingForKey(waiting != 0); });

namespace ag::host::console_device {

namespace {

TextScreen& screen() {
    static TextScreen s;
    return s;
}

void publish() { ag_js_console_show(screen().to_utf8().c_str()); }

}  // namespace

void write(const std::string& cp437) {
    screen().write(cp437);
    publish();
}

void write_at(uint32_t row, uint32_t column, const char* text) {
    screen().write_at(static_cast<int>(row), static_cast<int>(column), text);
    publish();
}

void clear() {
    screen().clear();
    publish();
}

int read_key() {
    int key = ag_js_take_key();
    if (key >= 0) return key;
    ag_js_waiting_for_key(1);
    while ((key = ag_js_take_key()) < 0) emscripten_sleep(16);
    ag_js_waiting_for_key(0);
    return key;
}

void restore() {}

}  // namespace ag::host::console_device
