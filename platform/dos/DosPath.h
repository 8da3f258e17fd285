#pragma once
// DOS paths on Linux.
//
// The suite's INI files and tables name files the DOS way: "C:\KELVOWIN\DATEN",
// "\SAVE", "TARVO.INI". Every such name enters the file system through
// ToLinux(), which applies these rules:
//
//  * A path that starts with "/" is a Linux path and stays as it is (only "\"
//    becomes "/").
//  * "X:\rest" (or "X:rest") is "rest" below the root of drive X (see the
//    drive map below).
//  * "\rest" is "rest" below the root of the drive that holds the program
//    directory: the mapped drive whose root contains the program directory,
//    drive C: when none does.
//  * Any other (relative) path is relative to the program directory. The
//    process's current directory is never used.
//  * "\" becomes "/"; each existing component is found without regard to case
//    (a data directory copied from Windows holds "TARVO.INI" where the INI
//    says "tarvo.INI"); components that do not exist keep the spelling given,
//    so a new file is created with the name as written.
//
// Drive map. The root of drive X is, in this order:
//  1. a root set with SetDriveRoot() (tests, command-line switches);
//  2. key "X" (or "X:") of section [Laufwerke] in the drive map file, a UTF-8
//     text file "drives.ini": the one named by SetDriveMapFile(), else the
//     first that exists of "<program directory>/drives.ini" and
//     "$XDG_CONFIG_HOME/kelvo/drives.ini" (~/.config/kelvo/drives.ini), e.g.
//         [Laufwerke]
//         C=/srv/kelvo/c
//         D=~/kelvo/d
//     (a leading "~/" is the home directory; relative roots are relative to
//     the program directory);
//  3. "$XDG_DATA_HOME/kelvo/drive_x" (~/.local/share/kelvo/drive_x, the letter
//     in lower case), which needs no configuration.
// The map file is read once; ResetDriveMap() forgets it and every override.
//
// All calls are thread-safe. File-system calls take DOS or Linux paths.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// --- program directory -----------------------------------------------------

// The directory of the program, without a trailing "/": the override set by
// SetProgramDir() when there is one, else the environment variable
// KELVO_PROGDIR when set and not empty, else the directory of the running
// executable (/proc/self/exe).
std::string ProgramDir();

// Overrides the program directory (a Linux path); an empty string removes the
// override.
void SetProgramDir(std::string dir);

// --- drive map -------------------------------------------------------------

// Sets the root of a drive (letter A-Z, either case) to a Linux directory; an
// empty root removes the override.
void SetDriveRoot(char drive, std::string root);

// Names the drive map file to read instead of the default places; an empty
// name goes back to them. Forgets what was read before.
void SetDriveMapFile(std::string path);

// Forgets the read drive map, every SetDriveRoot() and SetDriveMapFile().
void ResetDriveMap();

// The Linux root directory of a drive (without a trailing "/"), or "" for a
// character that is not a letter.
std::string DriveRoot(char drive);

// --- path mapping ----------------------------------------------------------

// The Linux path of a DOS or Linux path by the rules at the top of this file,
// with existing components in their on-disk spelling. A trailing separator is
// kept. An empty path gives "".
std::string ToLinux(std::string_view path);

// Only the mapping, without looking at the disk (no case resolution).
std::string MapPath(std::string_view path);

// The longest path that is resolved: Linux refuses longer ones
// (ENAMETOOLONG, PATH_MAX less the terminator), so ResolveCase and ToLinux
// hand them back unresolved and every file call on them fails at once.
inline constexpr std::size_t kMaxPathLength = 4095;

// Finds an existing Linux path without regard to case, component by
// component; the first component that does not exist and all after it keep
// the spelling given. An exact match wins over a case-insensitive one; among
// several case-insensitive matches the one first in byte order wins. The
// cost grows linearly with the number of components; a path longer than
// kMaxPathLength comes back as given.
std::string ResolveCase(std::string_view linuxPath);

// The last component of a DOS or Linux path ("C:\A\B.INI" gives "B.INI").
std::string ExtractFileName(std::string_view path);
// Everything up to and including the last "\", "/" or drive colon.
std::string ExtractFilePath(std::string_view path);

// --- files -----------------------------------------------------------------

// True when the path names an existing file that is not a directory.
bool FileExists(std::string_view path);
// True when the path names an existing directory.
bool DirectoryExists(std::string_view path);

// Last modification time in seconds since 1970 (UTC), -1 when the file does
// not exist.
int64_t FileAge(std::string_view path);

// Size in bytes, -1 when the file does not exist.
int64_t FileSize(std::string_view path);

// Each returns true on success; on failure errno tells why.
bool DeleteFile(std::string_view path);
// Renames within one file system; replaces an existing target like rename(2).
bool RenameFile(std::string_view from, std::string_view to);
// Creates one directory (the parent must exist).
bool CreateDir(std::string_view path);
// Creates a directory and any missing parents.
bool ForceDirectories(std::string_view path);
// Removes an empty directory.
bool RemoveDir(std::string_view path);

// Copies a file's bytes and keeps its modification time and permission bits.
// With failIfExists an existing target is an error (EEXIST); else it is
// replaced. The target appears complete or not at all (written under a
// temporary name in the target directory, then renamed).
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists = false);

// The directory for temporary files: $TMPDIR when it names a directory, else
// "/tmp"; with a trailing "/".
std::string TempDir();

// GetTempFileName: creates a new empty file named <prefix (at most 3
// characters)><4 hex digits>.TMP in dir (a DOS or Linux path; empty = TempDir())
// and returns its Linux path. The name is unique: the file is created with
// O_EXCL. Returns "" (errno set) when no file could be created.
std::string TempFileName(std::string_view prefix, std::string_view dir = {});

// --- find first / next -----------------------------------------------------

// Attribute bits as the DOS find functions report them.
inline constexpr int faReadOnly = 0x01;
inline constexpr int faDirectory = 0x10;
inline constexpr int faArchive = 0x20;

// True when name matches the DOS wildcard pattern: "*" any run of characters,
// "?" one character, without regard to case; "*.*" matches every name, also
// one without a dot.
bool MatchesMask(std::string_view name, std::string_view mask);

struct SearchRec {
  std::string Name;   // file name as on disk
  int64_t Size = 0;
  int64_t Time = 0;   // modification time, seconds since 1970
  int Attr = 0;       // faDirectory, faReadOnly, faArchive
  // internal: the remaining matches
  std::vector<SearchRec> pending_;
};

// FindFirst(pattern, attr, rec): pattern is a directory path followed by a
// wildcard name ("C:\DATEN\*.DBF"). Files always match; directories only when
// attr holds faDirectory ("." and ".." are never returned). Entries come in
// byte order of their names. Returns true and fills rec with the first match;
// false when nothing matches or the directory does not exist.
bool FindFirst(std::string_view pattern, int attr, SearchRec& rec);
// The next match; false when there is none left.
bool FindNext(SearchRec& rec);
// Releases what FindFirst kept (optional; the record's destructor does it too).
void FindClose(SearchRec& rec);

// All matches of a pattern at once, as FindFirst/FindNext return them.
std::vector<SearchRec> FindAll(std::string_view pattern, int attr = 0);

}  // namespace dos
