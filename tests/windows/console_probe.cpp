// A small program that shows the Windows console display and keyboard at
// work: it opens the screen through ConsoleDisplay, draws code page 437
// glyphs in the 16 colours, sets the status line, and writes the BIOS word
// of every key it gets ("keys:" rows; Ctrl+C too, also where the console
// sends it as a control event) until Alt+Q; after the screen
// closes it prints the words it got on standard output. A tmux check runs
// it under Wine (console_probe_check.py).
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "pc/clock.h"
#include "pc/graphics.h"
#include "pc/host/host_services.h"
#include "pc/host/windows/console_display.h"
#include "pc/host/windows/console_input.h"
#include "pc/machine.h"

namespace {

pc::host::ConsoleInput* ctrl_c_keys = nullptr;

// Ctrl+C as a key also where the console sends it as a control event.
BOOL WINAPI on_console_control(DWORD type) {
    if (type != CTRL_C_EVENT || ctrl_c_keys == nullptr) return FALSE;
    ctrl_c_keys->type_ctrl_c();
    return TRUE;
}

constexpr std::uint16_t alt_q = 0x1000;
constexpr int keys_per_row = 12;

}  // namespace

int main() {
    using namespace pc;
    Machine machine(std::make_unique<RealClock>());
    MachineScope scope(machine);
    host::connect_host(machine);
    host::ConsoleInput keys(machine);
    ctrl_c_keys = &keys;
    ::SetConsoleCtrlHandler(on_console_control, TRUE);
    std::string why;
    if (!host::ConsoleDisplay::console_fit(why)) {
        std::fprintf(stderr, "console_probe: %s\n", why.c_str());
        return 2;
    }
    auto display = std::make_unique<host::ConsoleDisplay>(machine);
    host::ConsoleDisplay* console = display.get();
    keys.set_on_resize([console] { console->resized(); });
    machine.set_graphics(std::make_unique<Graphics>(std::move(display)));
    machine.add_exit_hook([&machine] { machine.graphics().close(); });
    Graphics& g = machine.graphics();
    if (g.open() < 0) {
        std::fputs("console_probe: the console display did not open\n", stderr);
        return 2;
    }
    const int cw = cell_width_px;
    const int ch = cell_height_px;
    g.set_color(15);
    g.out_text_xy(0, 0, "console probe: Alt+Q ends");
    // Glyphs: box corners and lines, shades, umlauts, sharp s, smileys, arrow.
    const std::string glyphs = "\xC9\xCD\xBB\xB0\xB1\xB2\xDB\x84\x94\x81\xE1\x01\x03\x1A\x10";
    for (int colour = 1; colour < 16; ++colour) {
        g.set_fill_style(1, 15 - colour);
        const std::int16_t box[] = {static_cast<std::int16_t>(colour * cw), static_cast<std::int16_t>(2 * ch),
                                    static_cast<std::int16_t>(colour * cw + cw - 1),
                                    static_cast<std::int16_t>(2 * ch + ch - 1)};
        const std::int16_t poly[] = {box[0], box[1], box[2], box[1], box[2], box[3], box[0], box[3]};
        g.fill_poly(4, poly);
        g.set_color(colour);
        g.out_text_xy(colour * cw, 2 * ch, glyphs.substr(static_cast<std::size_t>(colour - 1), 1));
    }
    machine.status_line().set_mode("probe status");

    std::string typed;
    int count = 0;
    for (;;) {
        const std::uint16_t key = machine.bios_key_read();
        if (key == 0 || key == alt_q) break;
        char word[8];
        std::snprintf(word, sizeof word, "%04X ", key);
        typed += word;
        g.set_color(14);
        if (count % keys_per_row == 0) g.out_text_xy(0, (4 + count / keys_per_row) * ch, "keys:");
        g.out_text_xy((6 + (count % keys_per_row) * 5) * cw, (4 + count / keys_per_row) * ch, word);
        ++count;
    }
    g.close();
    std::printf("probe keys: %s\n", typed.c_str());
    machine.exit(0);
}
