#pragma once
// The user's desktop session: what makes the windows, messages and global
// blocks of this layer reach the suite's other programs.
//
// A program that talks to other programs joins the session at start
// (JoinSession). From then on RegisterWindow gives handles unique among all
// programs of the session, Send/PostMessage reach their windows, GlobalAlloc
// hands out blocks that another program can lock and free, the task list
// shows every program of the session, and far pointers resolve into blocks
// of any of them. A program that does not join (unit tests, tools) keeps the
// in-process bus and heap.
//
// Only programs of the same user meet in a session: the session directory
// is the user's (mode 0700; a directory of another owner, a symbolic link or
// one open to others is refused), its files and sockets are mode 0600, and
// every peer is checked by its credentials on the socket.
//
// Joining, leaving and reclaiming are thread-safe; the rest as Messages.h
// and GlobalMemory.h say.
#include <string>

namespace win16 {

// The session directory: $KELVO_SESSION_DIR when set (tests use a private
// one), else $XDG_RUNTIME_DIR/kelvo-session, else /tmp/kelvo-<uid>.
std::string SessionDirectory();

// Joins the session as the program module (its task name, e.g. "QUELM") and
// installs the session's message bus and global heap. Entries of programs
// that have ended are reclaimed on the way. On failure returns false, keeps
// the in-process bus and heap, and puts a German message into *error. A
// second call while joined returns true and changes nothing.
bool JoinSession(const std::string& module, std::string* error = nullptr);

// Joins as JoinSession does, but only when no running program of the
// session has joined as MODULE (without regard to case): a program that
// must not run twice per user. The test and the registration happen under
// one session lock, so of two programs that start at once exactly one
// joins. When another one runs, returns false with *runningPid set to its
// pid (0 for any other failure) and a German message in *error.
bool JoinSessionAlone(const std::string& module, int* runningPid, std::string* error = nullptr);

// Leaves the session: this program's windows, task entry, socket and the
// blocks it owns are removed, and the in-process bus and heap are installed
// again. Nothing happens when not joined. Windows still held by Window
// objects are removed when those objects go.
void LeaveSession();

bool InSession();

// Removes what programs that ended without leaving have left behind: task and
// window entries, sockets and the blocks they owned. Runs by itself on join
// and now and then while blocks are allocated.
void ReclaimSession();

}  // namespace win16
