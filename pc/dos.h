// DOS services of the virtual PC, as the program's C library offered them:
// files by DOS name, directory search, drives and directories, environment,
// date, delay and exit. Names are DOS names: backslash (or slash)
// separators, an optional drive letter (on a POSIX host drive C: is the
// host root and the only drive; on Windows the drives are its own), and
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
// no letter binary; "x" with "w" creates the file new: any entry of that
// name (file, link, also a dangling one, FIFO, device, directory) makes it
// fail with EEXIST. Only regular files are opened: anything else fails
// with ENOTREG (never waiting on a FIFO or device).
std::FILE* fopen(const char* dos_name, const char* mode);

// errno value for a name that is not a regular file; strerror below
// names it.
inline constexpr int ENOTREG = 0x10000;
// The reason text of an errno value, ENOTREG included.
const char* strerror(int error);

// A new version of a file, written beside it and put in its place only when
// complete: the old file (or its absence) stays as it was until
// commit_replacement renames the new one over it; an end before that leaves
// it untouched. A name that exists but is no regular file (also through a
// link) fails with ENOTREG. A link is kept: the file it points to is
// replaced.
std::FILE* open_replacement(const char* dos_name, const char* mode);
// Closes the new version and puts it in place; -1 with errno when writing
// or renaming failed, then the new version is removed.
int commit_replacement(std::FILE* file);
// Closes and removes the new version; the old file stays.
void discard_replacement(std::FILE* file);

// Whether two names are the same file (also through links); false when
// either does not exist.
bool same_file(const char* dos_name_a, const char* dos_name_b);

// Low-level output by handle (fileno of a file opened in binary mode), as
// the DOS library's io.h offered it: write writes all bytes (their count)
// or fails (-1, some may have been written); lseek moves the position (the
// new one, or -1); chsize sets the file's length.
int write(int handle, const void* data, unsigned length);
long lseek(int handle, long offset, int whence);
int chsize(int handle, long size);
// Whether the file behind a handle has no name any more (removed, also
// with its directory).
bool unlinked(int handle);
int fclose(std::FILE* file);
// Closes every file opened through fopen that is still open; returns how
// many were closed.
int fcloseall();
int remove(const char* dos_name);
int mkdir(const char* dos_name);
int chdir(const char* dos_name);

// First entry matching a name with wildcards (* and ?) whose attributes fit
// attrib: ordinary files always; directories, hidden and system entries
// only when asked for (FIFOs, devices and links that lead nowhere count as
// system entries). 0 when found, -1 otherwise.
int findfirst(const char* dos_pattern, ffblk* record, int attrib);

// Drives are numbered 0 = A:, 2 = C:. Which drives exist is the host's
// (a POSIX host has only C:); setdisk makes a drive's own current directory
// the current one.
int getdisk();
void setdisk(int drive);
// Current directory of a drive (0 = current, 1 = A:, 3 = C:) without drive
// and leading backslash; 0 on success, -1 for a drive the host lacks.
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

// The host path of a DOS name, through the machine's FileNames.
std::string host_path(const char* dos_name);
// The DOS form of an absolute host path: a POSIX path is on drive C:
// ("/home/pilot" is "C:\home\pilot"), a Windows path keeps its drive
// ("d:/x" is "D:\x") or share.
std::string dos_path(const std::string& host_absolute_path);

}  // namespace pc::dos
