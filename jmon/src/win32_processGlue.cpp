// The natives of Win32ProcessGlue. Java holds an int per process record; the
// records live in a table so that no address is cut to 32 bits.
#include <jni.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "com_orvo_vko_sm_util_process_Win32ProcessGlue.h"
#include "jmonproc.h"
#include "platerror.h"

namespace {

using jmon::ProcessHandle;

constexpr int kErrorInvalidHandle = 6;
constexpr std::uint32_t kStillActive = 259;
constexpr int kWaitTimeout = 258;
// The run-time library's error texts: one per errno value up to the last.
constexpr int kRuntimeErrorTexts = EHWPOISON + 1;
constexpr std::size_t kMaxMessage = 255;
// This JVM prints its thread dump on SIGQUIT.
constexpr int kThreadDumpSignal = SIGQUIT;

struct ProcessRecord {
    ProcessHandle handle = jmon::kNoProcess;
    int lastError = 0;
    std::uint32_t pid = 0;
};

std::mutex g_lock;
std::unordered_map<jint, ProcessRecord*> g_records;
jint g_next = 0;

jint keep(ProcessRecord* r) {
    std::lock_guard<std::mutex> g(g_lock);
    do {
        g_next = g_next == 0x7FFFFFFF ? 1 : g_next + 1;
    } while (g_records.count(g_next));
    g_records[g_next] = r;
    return g_next;
}

ProcessRecord* find(jint h) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_records.find(h);
    return it == g_records.end() ? nullptr : it->second;
}

ProcessRecord* take(jint h) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_records.find(h);
    if (it == g_records.end())
        return nullptr;
    ProcessRecord* r = it->second;
    g_records.erase(it);
    return r;
}

const char* class_of(int type) {
    switch (type) {
    case 1:
        return "com/orvo/vko/sm/util/process/exception/InvalidPriorityException";
    case 2:
        return "com/orvo/vko/sm/util/process/exception/InvalidGroupException";
    case 3:
        return "com/orvo/vko/sm/util/process/exception/InvalidUsernameException";
    case 4:
        return "com/orvo/vko/sm/util/process/exception/InvalidDirectoryException";
    case 5:
        return "com/orvo/vko/sm/util/process/exception/InvalidProcessGroupException";
    case 7:
        return "com/orvo/vko/sm/util/process/exception/ProcessHasExitedException";
    case 8:
        return "com/orvo/vko/sm/util/process/exception/ProcessStillActiveException";
    case 9:
        return "com/orvo/vko/sm/util/process/exception/WaitForSelfTerminationException";
    default:
        return "com/orvo/vko/sm/util/process/exception/ProcessOpException";
    }
}

// Latin-1 to the JVM's modified UTF-8.
std::string modified_utf8(const std::string& latin1) {
    std::string out;
    for (unsigned char c : latin1) {
        if (c >= 1 && c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "%03.3d" pads to three digits: the precision alone does that.
void ThrowException(JNIEnv* env, int type, const std::string& message, int code) {
    std::string text = message;
    if (code != 0 && code > 0 && code < 1000 && code < kRuntimeErrorTexts) {
        char suffix[300];
        std::snprintf(suffix, sizeof suffix, "%.3d: %s", code, std::strerror(code));
        if (text.size() + std::strlen(suffix) < kMaxMessage) {
            text += suffix;
        } else {
            std::snprintf(suffix, sizeof suffix, "%.3d", code);
            if (text.size() + std::strlen(suffix) < kMaxMessage)
                text += suffix;
        }
    }
    jclass cls = env->FindClass(class_of(type));
    if (!cls) {
        env->ExceptionClear();
        cls = env->FindClass("java/lang/Exception");
        if (!cls)
            return;
    }
    env->ThrowNew(cls, modified_utf8(text).c_str());
    env->DeleteLocalRef(cls);
}

// String[] through String.getBytes(); a null element ends the list.
struct StringList {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    bool present = false;
    bool failed = false;
};

void read_list(JNIEnv* env, jobjectArray array, StringList* list) {
    if (!array)
        return;
    list->present = true;
    jclass stringClass = env->FindClass("java/lang/String");
    jmethodID getBytes = stringClass ? env->GetMethodID(stringClass, "getBytes", "()[B") : nullptr;
    if (!getBytes) {
        list->failed = true;
        return;
    }
    const jsize n = env->GetArrayLength(array);
    for (jsize i = 0; i < n; ++i) {
        jobject s = env->GetObjectArrayElement(array, i);
        if (!s)
            break;
        auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(s, getBytes));
        env->DeleteLocalRef(s);
        if (env->ExceptionCheck() || !bytes) {
            list->failed = true;
            return;
        }
        jsize len = env->GetArrayLength(bytes);
        std::string t(static_cast<size_t>(len), '\0');
        env->GetByteArrayRegion(bytes, 0, len, reinterpret_cast<jbyte*>(&t[0]));
        env->DeleteLocalRef(bytes);
        list->texts.push_back(t.c_str());  // up to the first NUL, as a C text
    }
    env->DeleteLocalRef(stringClass);
    for (auto& t : list->texts)
        list->pointers.push_back(t.c_str());
    list->pointers.push_back(nullptr);
}

bool is_self(const ProcessRecord* r) {
    return r->pid == static_cast<std::uint32_t>(getpid());
}

ProcessRecord* record_or_throw(JNIEnv* env, jint h, const char* text) {
    ProcessRecord* r = find(h);
    if (!r) {
        pyxplat::set_last_error(kErrorInvalidHandle);
        ThrowException(env, 10, text, 0);
    }
    return r;
}

jint adopt(JNIEnv* env, std::uint32_t pid) {
    auto* r = new ProcessRecord;
    r->pid = pid;
    r->lastError = jmon::win32_AdoptProcess(pid, &r->handle);
    if (r->lastError) {
        int e = r->lastError;
        delete r;
        ThrowException(env, 10, "Error recreating process. ", e);
        return 0;
    }
    return keep(r);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_create(
    JNIEnv* env, jclass, jbyteArray command, jobjectArray environment, jstring folder, jint priority,
    jobjectArray names) {
    std::string cmd;
    if (command) {
        jsize n = env->GetArrayLength(command);
        cmd.resize(static_cast<size_t>(n));
        env->GetByteArrayRegion(command, 0, n, reinterpret_cast<jbyte*>(&cmd[0]));
    }
    StringList envList, nameList;
    read_list(env, environment, &envList);
    read_list(env, names, &nameList);
    if (envList.failed || nameList.failed)
        return 0;
    const char* standard[3] = {nullptr, nullptr, nullptr};
    for (size_t k = 0; k < 3 && k < nameList.texts.size(); ++k)
        standard[k] = nameList.pointers[k];
    std::string dir;
    if (folder) {
        const char* utf = env->GetStringUTFChars(folder, nullptr);
        if (!utf)
            return 0;
        dir = utf;
        env->ReleaseStringUTFChars(folder, utf);
    }
    auto* r = new ProcessRecord;
    r->lastError = jmon::win32_CreateProcess(
        command ? cmd.data() : nullptr, static_cast<std::uint32_t>(cmd.size()),
        envList.present ? envList.pointers.data() : nullptr, folder ? dir.c_str() : nullptr, priority,
        standard, &r->pid, &r->handle);
    if (r->lastError) {
        const int e = r->lastError;
        delete r;  // the caller gets no handle, so nothing may stay behind
        const char* text = jmon::win32_FormatMessage(static_cast<std::uint32_t>(e));
        ThrowException(env, 10, text ? text : "Error creating new process. ", e);
        return 0;
    }
    return keep(r);
}

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_recreate(JNIEnv* env, jclass,
                                                                                   jstring pid) {
    std::uint32_t value = 0;
    if (pid) {
        const char* utf = env->GetStringUTFChars(pid, nullptr);
        if (!utf)
            return 0;
        value = static_cast<std::uint32_t>(std::strtoul(utf, nullptr, 10));
        env->ReleaseStringUTFChars(pid, utf);
    }
    return adopt(env, value);
}

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_createSelf(JNIEnv* env,
                                                                                     jclass) {
    return adopt(env, static_cast<std::uint32_t>(getpid()));
}

JNIEXPORT jstring JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_id(JNIEnv* env, jclass,
                                                                                jint h) {
    ProcessRecord* r = find(h);
    return env->NewStringUTF(std::to_string(r ? r->pid : 0).c_str());
}

JNIEXPORT void JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_waitForTermination(
    JNIEnv* env, jclass, jint h) {
    ProcessRecord* r = record_or_throw(env, h, "Error waiting for process to terminate. ");
    if (!r)
        return;
    if (is_self(r)) {
        r->lastError = 0;
        ThrowException(env, 9, "Attempt to wait for self to terminate", 0);
        return;
    }
    r->lastError = jmon::win32_WaitForProcessTermination(r->handle);
    if (r->lastError)
        ThrowException(env, 10, "Error waiting for process to terminate. ", r->lastError);
}

JNIEXPORT void JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_waitForTerminationWithTimeout(
    JNIEnv* env, jclass, jint h, jint seconds) {
    ProcessRecord* r = record_or_throw(env, h, "Error waiting for process to terminate. ");
    if (!r)
        return;
    if (is_self(r)) {
        r->lastError = 0;
        ThrowException(env, 9, "Attempt to wait for self to terminate", 0);
        return;
    }
    r->lastError = jmon::win32_WaitForProcessTerminationWithTimeout(
        r->handle, seconds < 0 ? 0u : static_cast<std::uint32_t>(seconds));
    if (r->lastError == kWaitTimeout)
        ThrowException(env, 8, "Error waiting for process to terminate. ", r->lastError);
    else if (r->lastError)
        ThrowException(env, 10, "Error waiting for process to terminate. ", r->lastError);
}

JNIEXPORT jboolean JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_ping(JNIEnv* env, jclass,
                                                                                   jint h) {
    ProcessRecord* r = record_or_throw(env, h, "Error pinging process. ");
    if (!r)
        return JNI_FALSE;
    bool alive = false;
    r->lastError = jmon::win32_PingProcess(r->handle, &alive);
    if (r->lastError)
        ThrowException(env, 10, "Error pinging process. ", r->lastError);
    return alive ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_stop(JNIEnv* env, jclass,
                                                                               jint h) {
    ProcessRecord* r = record_or_throw(env, h, "Error stopping process. ");
    if (!r)
        return kErrorInvalidHandle;
    r->lastError = jmon::win32_StopProcess(r->handle);
    if (r->lastError)
        ThrowException(env, 10, "Error stopping process. ", r->lastError);
    return r->lastError;
}

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_getLastError(JNIEnv*, jclass,
                                                                                       jint h) {
    ProcessRecord* r = find(h);
    return r ? r->lastError : kErrorInvalidHandle;
}

JNIEXPORT jint JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_getExitCode(JNIEnv* env,
                                                                                      jclass, jint h) {
    ProcessRecord* r = record_or_throw(env, h, "Error getting exitcode. ");
    if (!r)
        return -1;
    if (is_self(r)) {
        r->lastError = 0;
        ThrowException(env, 8, "Attempt to get exit code of self", 0);
        return -1;
    }
    std::uint32_t code = 0;
    r->lastError = jmon::win32_GetProcessExitCode(r->handle, &code);
    if (r->lastError) {
        ThrowException(env, 10, "Error getting exitcode. ", 0);
        return -1;
    }
    if (code == kStillActive) {
        r->lastError = static_cast<int>(kStillActive);
        ThrowException(env, 8, "Attempt to get exitcode of active process. ", 0);
    }
    return static_cast<jint>(code);
}

JNIEXPORT void JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_done(JNIEnv*, jclass, jint h) {
    ProcessRecord* r = take(h);
    if (!r)
        return;
    if (r->handle)
        jmon::win32_DoneWithProcess(r->handle);
    delete r;
}

JNIEXPORT void JNICALL Java_com_orvo_vko_sm_util_process_Win32ProcessGlue_pokeVMThreadDump(JNIEnv*,
                                                                                           jclass) {
    kill(getpid(), kThreadDumpSignal);
}

}  // extern "C"
