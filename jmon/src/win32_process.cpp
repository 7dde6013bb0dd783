#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jmonproc.h"
#include "platerror.h"
#include "platmessage.h"

namespace jmon {

namespace {

constexpr int kErrorInvalidBlock = 7;
constexpr std::uint32_t kTerminateCode = 3;

int mkdir_error(int e) {
    switch (e) {
    case EEXIST:
        return 0;
    case ENOENT:
    case ENOTDIR:
        return 3;
    case EACCES:
    case EPERM:
        return 5;
    default:
        return e;
    }
}

}  // namespace

int win32_CreateProcess(const char* command, std::uint32_t length, const char* const* environment,
                        const char* workingFolder, int priority, const char* const names[3],
                        std::uint32_t* pid, ProcessHandle* handle) {
    *handle = kNoProcess;
    if (int rc = win32_CreateDirectory(workingFolder))
        return rc;
    if (!command)
        return kErrorInvalidBlock;
    char* block = nullptr;
    if (win32_GenerateEnvBlock(environment, &block) != 0)
        return kErrorInvalidBlock;
    int error = 0;
    *handle = CreateRedirectedProcess(command, length, priority, block, workingFolder, names, pid,
                                      &error);
    std::free(block);
    if (*handle != kNoProcess)
        return 0;
    return error ? error : pyxplat::kErrorInvalidHandle;
}

int win32_StopProcess(ProcessHandle handle) {
    int rc = pyxplat::process_terminate(handle, kTerminateCode);
    if (rc == 0)
        return 0;
    std::uint32_t code = 0;
    if (pyxplat::process_exit_code(handle, &code) == 0 && code != pyxplat::kStillActive)
        return 0;
    return rc;
}

int win32_AdoptProcess(std::uint32_t pid, ProcessHandle* handle) {
    return pyxplat::process_open(pid, handle);
}

int win32_PingProcess(ProcessHandle handle, bool* alive) {
    std::uint32_t code = 0;
    if (int rc = pyxplat::process_exit_code(handle, &code)) {
        // An ended process whose status went to its parent is not alive either.
        if (rc == ECHILD) {
            *alive = false;
            return 0;
        }
        return rc;
    }
    *alive = code == pyxplat::kStillActive;
    return 0;
}

int win32_WaitForProcessTermination(ProcessHandle handle) {
    return pyxplat::process_wait(handle, pyxplat::kInfinite);
}

int win32_WaitForProcessTerminationWithTimeout(ProcessHandle handle, std::uint32_t seconds) {
    std::uint64_t ms = static_cast<std::uint64_t>(seconds) * 1000u;
    if (ms >= pyxplat::kInfinite)
        ms = pyxplat::kInfinite - 1;
    return pyxplat::process_wait(handle, static_cast<std::uint32_t>(ms));
}

int win32_GetProcessExitCode(ProcessHandle handle, std::uint32_t* code) {
    return pyxplat::process_exit_code(handle, code);
}

int win32_DoneWithProcess(ProcessHandle handle) {
    return pyxplat::process_close(handle);
}

int win32_CreateDirectory(const char* path) {
    if (!path || !*path || std::strcmp(path, "\\") == 0 || std::strcmp(path, "/") == 0)
        return 0;
    const size_t n = std::strlen(path);
    if (n > 3 || path[1] != ':') {
        std::string p = path;
        for (char& c : p)
            if (c == '\\')
                c = '/';
        return mkdir(p.c_str(), 0777) == 0 ? 0 : mkdir_error(errno);
    }
    return 0;  // a drive root: there is none here, and nothing to make
}

const char* win32_FormatMessage(std::uint32_t code) {
    static char buffer[1024];
    std::string text;
    if (pyxplat::format_system_message(code, &text) != 0)
        return nullptr;
    std::snprintf(buffer, sizeof buffer, "%.1023s", text.c_str());
    return buffer;
}

}  // namespace jmon
