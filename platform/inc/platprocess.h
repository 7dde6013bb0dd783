// Processes with Win32 semantics: created from a command-line text (never
// through a shell), waited for with platwait.h, terminated with an exit code.
//
// A process handle stands over a pidfd. A child of ours whose last handle
// is closed before it ended is still reaped.
//
// Every call answers 0 or an error number, also recorded as the last error:
// 2 no such program or process, 5 access denied, 6 bad handle, 87 bad
// argument, 267 the working folder is not a folder.
#ifndef PLATPROCESS_H
#define PLATPROCESS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platwait.h"

namespace pyxplat {

constexpr std::uint32_t kProcessWaitTimeout = 258;  // a timed wait that ran out

class Process final : public Waitable {
public:
    struct State;
    explicit Process(State* state) : state_(state) {}
    State* state() const { return state_; }
    void wait_targets(WaitTargets& targets) override;
    bool try_acquire() override;
    bool try_acquire_polled(const pollfd* fds, std::size_t n) override;

private:
    ~Process() override;
    State* state_;
};

// The argument vector of a command line by the Windows rules: the program
// name ends at the first blank or tab outside quotes and takes no escapes;
// in the arguments 2n backslashes before a quote give n and the quote opens
// or closes a quoted part, 2n+1 give n and a literal quote, other
// backslashes stand for themselves, and "" inside quotes is one quote.
std::vector<std::string> split_command_line(const std::string& line);

// The file the program name of a command line runs: "X.exe" is X; a bare
// name is looked for in the directory of the deliverable that asks, then on
// PATH. 2 when none is found.
int resolve_program(const std::string& name, std::string* path);

struct StartInfo {
    std::string commandLine;
    // When not empty, the program's path and its arguments as given, each one
    // argument; commandLine is then not read and the path is not looked up.
    std::vector<std::string> arguments;
    // Entries "NAME=value" each followed by a NUL, one more NUL at the end;
    // null inherits this process's environment.
    const char* environmentBlock = nullptr;
    std::string workingFolder;  // empty: this process's current folder
    // Descriptors for the child's standard streams; -1 gives /dev/null.
    int stdIn = -1;
    int stdOut = -1;
    int stdErr = -1;
    bool detached = false;  // a session of its own, no controlling terminal
    int niceValue = 0;      // set once it started, as far as the account may
};

int process_create(const StartInfo& info, Process** out, std::uint32_t* pid);

// Starts the program as a child of our own parent, for a launcher whose
// caller waits on the process itself. pidfd (close-on-exec) is the child's
// even when the program could not run: the child then ended at once with
// 127, and the parent still has to reap it.
int process_create_for_parent(const StartInfo& info, int* pidfd, std::uint32_t* pid);

// Opens an existing process (OpenProcess); 2 when it does not exist.
int process_open(std::uint32_t pid, Process** out);

// A child of ours that another process started for us (see
// process_create_for_parent): the handle owns the pidfd.
int process_from_child(int pidfd, std::uint32_t pid, Process** out);

// 0 when it ended, kProcessWaitTimeout (258) when timeoutMs ran out (kInfinite: no limit).
int process_wait(Process* p, std::uint32_t timeoutMs);

// 259 (kStillActive) while it runs; a death by signal N reads as 128 + N.
// 10 for a process that ended but is not our child (its status went to its parent).
int process_exit_code(Process* p, std::uint32_t* code);

// Ends the process; its exit code then reads as exitCode. 0 for a process
// that had ended already.
int process_terminate(Process* p, std::uint32_t exitCode);

std::uint32_t process_id(const Process* p);

// CloseHandle.
int process_close(Process* p);

// Bytes with descriptors attached (SCM_RIGHTS) over a Unix stream socket:
// how a handle is duplicated into another process here. The reader gets at
// most maxFds descriptors (close-on-exec); extra ones are closed.
int socket_write_handles(int socket, const void* bytes, std::uint32_t count, const int* fds,
                         std::uint32_t fdCount);
int socket_read_handles(int socket, void* bytes, std::uint32_t count, std::uint32_t* got,
                        int* fds, std::uint32_t maxFds, std::uint32_t* fdCount);

// A pipe of one client whose messages carry descriptors: the Unix socket of
// the pipe name (platpipe.h's naming, in the same private directory).
// handle_pipe_accept takes only a client of our own uid whose pid is
// peerPid (0: any of our own processes) and drops every other; it gives up
// with 109 when watched ends first, or with 121 after timeoutMs.
int handle_pipe_create(const char* pipeName, int* listener);
int handle_pipe_accept(int listener, std::uint32_t peerPid, Process* watched,
                       std::uint32_t timeoutMs, int* connection);
int handle_pipe_remove(const char* pipeName, int listener);
int handle_pipe_open(const char* pipeName, int* connection);

}  // namespace pyxplat

#endif
