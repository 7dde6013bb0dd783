// The process functions the administration service and the JNI library
// share. Results are Win32 error codes, 0 meaning success. A process handle
// is a platform process (platprocess.h); kNoProcess stands for the invalid one.
#ifndef JMONPROC_H
#define JMONPROC_H

#include <cstdint>

#include "platprocess.h"

namespace jmon {

using ProcessHandle = pyxplat::Process*;
constexpr ProcessHandle kNoProcess = nullptr;

// How long the library waits for its launcher to connect.
constexpr std::uint32_t kLauncherConnectMs = 60000;

// Merges the child list (NULL-terminated "NAME=value" texts) over this
// process's environment; *block is then malloc'd (free it) or null when
// there is no list. 7 when the block cannot be made.
int win32_GenerateEnvBlock(const char* const* childList, char** block);

int win32_CreateProcess(const char* command, std::uint32_t length, const char* const* environment,
                        const char* workingFolder, int priority, const char* const names[3],
                        std::uint32_t* pid, ProcessHandle* handle);
int win32_StopProcess(ProcessHandle handle);
int win32_AdoptProcess(std::uint32_t pid, ProcessHandle* handle);
int win32_PingProcess(ProcessHandle handle, bool* alive);
int win32_WaitForProcessTermination(ProcessHandle handle);
int win32_WaitForProcessTerminationWithTimeout(ProcessHandle handle, std::uint32_t seconds);
int win32_GetProcessExitCode(ProcessHandle handle, std::uint32_t* code);
int win32_DoneWithProcess(ProcessHandle handle);
int win32_CreateDirectory(const char* path);
// The system's text for a code in one static buffer, or null.
const char* win32_FormatMessage(std::uint32_t code);

// Starts the command line through childlauncher; kNoProcess with *error set
// on failure.
ProcessHandle CreateRedirectedProcess(const char* command, std::uint32_t length, int priority,
                                      const char* environmentBlock, const char* workingFolder,
                                      const char* const names[3], std::uint32_t* pid, int* error);

// Descriptors for the child's stdin, stdout and stderr (-1: none), opened
// from the names; the caller closes them.
void SetupChildStdHandles(const char* workingFolder, const char* const names[3], int handles[3]);

// -1 when there is no name or it cannot be opened.
int CreateRedirectionFile(const char* workingFolder, const char* name, bool isInput);

// The pipe's short name for a process and thread.
void LauncherPipeName(std::uint32_t pid, std::uint32_t tid, char out[32]);

}  // namespace jmon

#endif
