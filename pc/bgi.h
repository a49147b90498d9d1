// The BGI graphics calls the console uses, on the machine's graphics
// adapter (pc/graphics.h). The driver is built in, as a linked-in BGI
// driver was: the driver directory is accepted and not needed.
#pragma once

#include <cstdint>

namespace pc::bgi {

// Drivers, modes and results.
inline constexpr int DETECT = 0;
inline constexpr int VGA = 9;
inline constexpr int VGAHI = 2;
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grNotDetected = -2;

// Colours in the BGI's order.
enum colors {
    BLACK,
    BLUE,
    GREEN,
    CYAN,
    RED,
    MAGENTA,
    BROWN,
    LIGHTGRAY,
    DARKGRAY,
    LIGHTBLUE,
    LIGHTGREEN,
    LIGHTCYAN,
    LIGHTRED,
    LIGHTMAGENTA,
    YELLOW,
    WHITE
};

// Fill patterns, fonts, directions and justification.
inline constexpr int EMPTY_FILL = 0;
inline constexpr int SOLID_FILL = 1;
inline constexpr int DEFAULT_FONT = 0;
inline constexpr int HORIZ_DIR = 0;
inline constexpr int LEFT_TEXT = 0;
inline constexpr int TOP_TEXT = 2;

// Opens the graphics screen. With DETECT the driver is chosen; on failure
// *graphdriver receives the (negative) error code.
void initgraph(int* graphdriver, int* graphmode, const char* pathtodriver);
int graphresult();
void closegraph();
int getmaxx();
int getmaxy();
int getpalettesize();
void setcolor(int color);
int getcolor();
void settextstyle(int font, int direction, int charsize);
void settextjustify(int horiz, int vert);
void setviewport(int left, int top, int right, int bottom, int clip);
void setfillstyle(int pattern, int color);
// polypoints: x, y pairs of signed 16-bit values, as the PC's int was.
void fillpoly(int numpoints, const std::int16_t* polypoints);
void outtextxy(int x, int y, const char* textstring);

}  // namespace pc::bgi
