#pragma once
// Handle types and constants of our layer in place of the 16-bit Windows
// KERNEL and USER services. The values are Windows' own, because they travel
// inside records and messages exchanged with the suite's other programs.
#include <cstdint>

namespace win16 {

using HGLOBAL = uint16_t;    // global memory block, 0 = none / failure
using HWND = uint16_t;       // window, 0 = none
using HINSTANCE = uint16_t;  // started program: > 32 on success, <= 32 an error code
using HTASK = uint16_t;      // a program of the session's task list, 0 = none
using WPARAM = uint16_t;
using LPARAM = int32_t;
using LRESULT = int32_t;

// GlobalAlloc / GlobalReAlloc flags.
inline constexpr uint16_t GMEM_FIXED = 0x0000;
inline constexpr uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr uint16_t GMEM_ZEROINIT = 0x0040;
inline constexpr uint16_t GMEM_MODIFY = 0x0080;
inline constexpr uint16_t GMEM_DDESHARE = 0x2000;
inline constexpr uint16_t GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// GlobalFlags result: the lock count in the low byte, attributes above.
inline constexpr uint16_t GMEM_LOCKCOUNT = 0x00FF;
inline constexpr uint16_t GMEM_INVALID_HANDLE = 0x8000;

// Messages.
inline constexpr uint16_t WM_CLOSE = 0x0010;
inline constexpr uint16_t WM_KEYDOWN = 0x0100;
inline constexpr uint16_t WM_KEYUP = 0x0101;
inline constexpr uint16_t WM_CHAR = 0x0102;
inline constexpr uint16_t WM_COMMAND = 0x0111;
inline constexpr uint16_t WM_USER = 0x0400;

// Show commands of the program start.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// Virtual keys used by the program.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;

// Error codes of the program start (values of WinExec).
inline constexpr HINSTANCE ERR_OUT_OF_MEMORY = 0;
inline constexpr HINSTANCE ERR_FILE_NOT_FOUND = 2;
inline constexpr HINSTANCE ERR_PATH_NOT_FOUND = 3;
inline constexpr HINSTANCE ERR_ACCESS_DENIED = 5;
inline constexpr HINSTANCE ERR_INSUFFICIENT_MEMORY = 8;
inline constexpr HINSTANCE ERR_INVALID_EXE = 11;

}  // namespace win16
