// The BGI calls, forwarded to the machine's graphics adapter.
#include "pc/bgi.h"

#include <cstring>

#include "pc/graphics.h"
#include "pc/machine.h"

namespace pc::bgi {

namespace {
Graphics& adapter() { return machine().graphics(); }
}  // namespace

void initgraph(int* graphdriver, int* graphmode, const char* /*pathtodriver*/) {
    const int driver = adapter().open();
    if (graphdriver != nullptr) *graphdriver = driver;
    if (graphmode != nullptr && driver > 0) *graphmode = Graphics::mode_vga_high;
}

int graphresult() { return adapter().result(); }

void closegraph() { adapter().close(); }

int getmaxx() { return adapter().max_x(); }

int getmaxy() { return adapter().max_y(); }

int getpalettesize() { return adapter().palette_size(); }

void setcolor(int color) { adapter().set_color(color); }

int getcolor() { return adapter().color(); }

// The grid draws every font, direction and size as one cell per character:
// the style changes nothing.
void settextstyle(int /*font*/, int /*direction*/, int /*charsize*/) {}

void settextjustify(int horiz, int vert) { adapter().set_text_justify(horiz, vert); }

void setviewport(int left, int top, int right, int bottom, int clip) {
    adapter().set_viewport(left, top, right, bottom, clip != 0);
}

void setfillstyle(int pattern, int color) { adapter().set_fill_style(pattern, color); }

void fillpoly(int numpoints, const std::int16_t* polypoints) { adapter().fill_poly(numpoints, polypoints); }

void outtextxy(int x, int y, const char* textstring) {
    if (textstring != nullptr) adapter().out_text_xy(x, y, std::string_view(textstring, std::strlen(textstring)));
}

}  // namespace pc::bgi
