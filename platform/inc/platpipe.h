// Win32 named pipes, both ends, in byte mode.
//
// "\\.\pipe\NAME" is the Unix-domain stream socket <PYX_PLATFORM_PIPE_DIR>/NAME
// ("/" may stand for "\", "pipe" in any case). A NAME that is empty, holds a
// "/" or begins with "." is refused with 123; a path over the 107 bytes a
// socket path holds with 206.
//
// Server side: the instances of one name in this process share one listening
// socket, which exists while any instance does. An instance is listening from
// its creation, and again after pipe_disconnect once pipe_connect is called;
// a client takes one listening instance, and when none is left the next
// client is told the pipe is busy (231). A client goes to the listening
// instance made first: until a wait on the name's connects has run,
// pipe_connect of that one answers 535 when the client came before, of
// another one 997 (or blocks); a wait on the connects of several instances
// gives it to the one of them made first. Each accepted
// client's credentials are readable (pipe_peer_credentials), so the caller
// can refuse foreign peers. The pipe directory is made mode 0700, or 0750 for
// the group PYX_PLATFORM_PIPE_GROUP, whose members may then connect too.
//
// Overlapped operations take an Overlapped with the caller's event: starting
// one resets the event; when it cannot finish at once it answers 997 and
// finishes later, setting the event, so it can be waited for with other
// objects (platwait.h). The operation moves on while the event is waited for
// or its result asked for. The caller keeps the Overlapped and the buffer
// until it completed. Each pipe runs at most one overlapped connect or read
// and one overlapped write at a time, and an event serves one running
// operation at a time.
//
// Every call answers 0 or an error number, also recorded as the last error:
// 2 no such pipe, 6 bad handle, 87 bad argument, 109 the other end closed
// (reads), 232 the other end closed (writes), 233 not connected, 535 a client
// was connected already (pipe_connect), 536 the instance is still listening,
// 997 pending, 996 still running (pipe_overlapped_result without waiting).
#ifndef PLATPIPE_H
#define PLATPIPE_H

#include <cstdint>
#include <string>

namespace pyxplat {

class Event;
class Pipe;

constexpr std::uint32_t kPipeUnlimitedInstances = 255;
constexpr std::uint32_t kPipeWaitDefault = 0;  // the server's default time-out
constexpr std::uint32_t kPipeWaitForever = 0xFFFFFFFFu;

struct Overlapped {
    Event* event = nullptr;  // set by the caller: signalled when the operation completes
    // Kept by the layer; read them through pipe_overlapped_result.
    std::uint32_t status = 0;  // 997 while running, then 0 or the error
    std::uint32_t bytes = 0;   // transferred so far
    void* buffer = nullptr;
    std::uint32_t count = 0;
};

struct PeerCredentials {
    std::uint32_t pid = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// The socket path of a pipe name.
int pipe_socket_path(const char* pipeName, std::string* path);

// A new instance of the pipe (CreateNamedPipe). maxInstances is 1 to 255
// (kPipeUnlimitedInstances: no limit); the first instance of a name fixes it
// and the default time-out a client's kPipeWaitDefault waits (0: 50 ms).
// 231 when the name has maxInstances instances already; 5 when another
// process serves the name; 1332 when the pipe group is unknown.
int pipe_create(Pipe** out, const char* pipeName, std::uint32_t maxInstances,
                std::uint32_t defaultTimeoutMs);

// Waits for a client (ConnectNamedPipe). Without ov, blocks: 0 when a client
// came, 535 when one had come before the call. With ov: 535, or 997 and the
// event is set when a client comes.
int pipe_connect(Pipe* p, Overlapped* ov = nullptr);

// Drops the client (DisconnectNamedPipe); what was written to it stays
// readable by it. Running operations end with 109. 233 when not connected.
int pipe_disconnect(Pipe* p);

// Client side (CreateFile of the pipe name for reading and writing): 2 when
// no instance of the name exists, 231 when every instance is busy.
int pipe_open(Pipe** out, const char* pipeName);

// Waits until an instance of the pipe is free (WaitNamedPipe), at most
// timeoutMs (kPipeWaitDefault: the server's default; kPipeWaitForever).
// 0, then the next pipe_open of that name by this thread gets that instance;
// 2 when no instance exists; 121 when none became free in time.
int pipe_wait(const char* pipeName, std::uint32_t timeoutMs);

// Reads what is there, at least one byte (ReadFile); 109 when the other end
// closed. Writes everything (WriteFile); 232 when the other end closed, with
// the bytes written before.
int pipe_read(Pipe* p, void* buffer, std::uint32_t count, std::uint32_t* bytesRead,
              Overlapped* ov = nullptr);
int pipe_write(Pipe* p, const void* bytes, std::uint32_t count, std::uint32_t* bytesWritten,
               Overlapped* ov = nullptr);

// The result of an overlapped operation (GetOverlappedResult): with wait,
// blocks until it completed; without, 996 while it runs.
int pipe_overlapped_result(Pipe* p, Overlapped* ov, std::uint32_t* bytes, bool wait);

// Waits at most timeoutMs until a read of the pipe would not block (bytes
// are there, or the other end closed): 0, or 121 when none came in time.
// Not for a pipe with an overlapped read running.
int pipe_wait_readable(Pipe* p, std::uint32_t timeoutMs);

// FlushFileBuffers: written bytes are in the reader's hands already.
int pipe_flush(Pipe* p);

// The process at the other end.
int pipe_peer_credentials(Pipe* p, PeerCredentials* out);

// CloseHandle: running operations end with 995 and set their events; the
// last instance of a name removes its socket.
int pipe_close(Pipe* p);

}  // namespace pyxplat

#endif
