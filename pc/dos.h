// DOS services of the virtual PC, as the program's C library offered them:
// files by DOS name, directory search, drives and directories, environment,
// date, delay and exit. Names are DOS names: backslash (or slash)
// separators, an optional drive letter (drive C: is the host root), and
// case-insensitive lookup of existing files and folders; new files are
// created with the name as written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pc::dos {

// File attribute bits of the find record.
inline constexpr std::uint8_t FA_RDONLY = 0x01;
inline constexpr std::uint8_t FA_HIDDEN = 0x02;
inline constexpr std::uint8_t FA_SYSTEM = 0x04;
inline constexpr std::uint8_t FA_DIREC = 0x10;
inline constexpr std::uint8_t FA_ARCH = 0x20;

// The 43-byte record the DOS find-first service fills.
#pragma pack(push, 1)
struct ffblk {
    char ff_reserved[21];
    std::uint8_t ff_attrib;
    std::uint16_t ff_ftime;
    std::uint16_t ff_fdate;
    std::uint32_t ff_fsize;
    char ff_name[13];
};
#pragma pack(pop)
static_assert(sizeof(ffblk) == 43, "the DOS find record has 43 bytes");

struct date {
    int da_year;
    char da_day;
    char da_mon;
};

// Opens a file by DOS name. Modes as for fopen; "t" selects DOS text mode
// (CR LF read as LF, LF written as CR LF, positions in file bytes), "b" or
// no letter binary.
std::FILE* fopen(const char* dos_name, const char* mode);
int fclose(std::FILE* file);
// Closes every file opened through fopen that is still open; returns how
// many were closed.
int fcloseall();
int remove(const char* dos_name);
int mkdir(const char* dos_name);
int chdir(const char* dos_name);

// First entry matching a name with wildcards (* and ?) whose attributes fit
// attrib: ordinary files always; directories, hidden and system entries
// only when asked for. 0 when found, -1 otherwise.
int findfirst(const char* dos_pattern, ffblk* record, int attrib);

// Drives are numbered 0 = A:, 2 = C:. Only drive C: exists.
int getdisk();
void setdisk(int drive);
// Current directory of a drive (0 = current, 3 = C:) without drive and
// leading backslash; 0 on success, -1 for an unknown drive.
int getcurdir(int drive, char* directory, std::size_t size);
// Current drive and directory in DOS form ("C:\home\pilot"); null when it
// does not fit into size characters including the NUL.
char* getcwd(char* buffer, int size);

// Text compared without regard to letter case (ASCII letters), as the C
// library of DOS compilers offered it.
int stricmp(const char* a, const char* b);
int strnicmp(const char* a, const char* b, std::size_t n);

const char* getenv(const char* name);
void getdate(date* today);
void delay(unsigned delay_ms);
// The PC speaker.
void sound(unsigned frequency_hz);
void nosound();
[[noreturn]] void exit(int code);

// Name mapping, also for the host side of the program (tests, argv[0]).
std::string host_path(const char* dos_name);
std::string dos_path(const std::string& host_absolute_path);
// argv[0] as DOS showed it: full DOS path, ".EXE" added when the host name
// has no extension.
std::string dos_program_name(const char* host_argv0);

}  // namespace pc::dos
