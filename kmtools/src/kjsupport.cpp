#include "kjsupport.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pyxkeyadmin.h"

namespace kmjni {
namespace {

bool s_debug = false;

// The library's load and unload: the debug flag is read once here.
__attribute__((constructor)) void staticInit() {
    const char* value = std::getenv("CERTDOCK_JNI_DEBUG");
    s_debug = value != nullptr;
    if (!s_debug)
        return;
    debug("debugMsgEnvExist=%s\n", value);
    debug("staticInit: DLL_PROCESS_ATTACH\n");
    debug("DllMain(): DLL_PROCESS_ATTACH\n");
}

__attribute__((destructor)) void staticFini() {
    debug("DllMain(): DLL_PROCESS_DETACH\n");
    debug("staticFini: DLL_PROCESS_DETACH\n");
}

// Appends one code point as UTF-16.
void appendUtf16(std::vector<jchar>& out, std::uint32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<jchar>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<jchar>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<jchar>(0xDC00 + (cp & 0x3FF)));
}

// Length of the valid UTF-8 sequence at p (0 when it is not one) and its code point.
std::size_t utf8Sequence(const unsigned char* p, std::size_t left, std::uint32_t* cp) {
    unsigned char b = p[0];
    std::size_t n;
    std::uint32_t min;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2, min = 0x80, *cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, min = 0x800, *cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, min = 0x10000, *cp = b & 0x07;
    } else {
        return 0;
    }
    if (left < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        *cp = (*cp << 6) | (p[i] & 0x3F);
    }
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
        return 0;
    return n;
}

}  // namespace

bool debugOn() { return s_debug; }

void debug(const char* format, ...) {
    if (!s_debug)
        return;
    std::string line = "JNI_DEBUG......";
    line += format;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, line.c_str(), args);
    va_end(args);
}

jstring newJavaString(JNIEnv* env, const char* text) {
    if (!text)
        return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t left = std::strlen(text);
    std::vector<jchar> units;
    units.reserve(left);
    while (left > 0) {
        std::uint32_t cp;
        std::size_t n = utf8Sequence(p, left, &cp);
        if (n == 0) {
            cp = *p;
            n = 1;
        }
        appendUtf16(units, cp);
        p += n;
        left -= n;
    }
    return env->NewString(units.data(), static_cast<jsize>(units.size()));
}

JavaText::JavaText(JNIEnv* env, jstring s) : env_(env), s_(s), given_(s != nullptr) {
    if (s)
        text_ = env->GetStringUTFChars(s, nullptr);
}

JavaText::~JavaText() {
    if (text_)
        env_->ReleaseStringUTFChars(s_, text_);
}

JavaSecret::JavaSecret(JNIEnv* env, jstring s) {
    if (!s)
        return;
    jsize chars = env->GetStringLength(s);
    size_ = static_cast<std::size_t>(env->GetStringUTFLength(s)) + 1;
    text_ = static_cast<char*>(std::calloc(size_, 1));
    if (!text_)
        return;
    env->GetStringUTFRegion(s, 0, chars, text_);
    if (pending(env)) {
        explicit_bzero(text_, size_);
        std::free(text_);
        text_ = nullptr;
    }
}

JavaSecret::~JavaSecret() {
    if (!text_)
        return;
    explicit_bzero(text_, size_);
    std::free(text_);
}

JavaBytes::JavaBytes(JNIEnv* env, jint n, jbyteArray array, bool secret) : n_(n), secret_(secret) {
    bool same = array && env->GetArrayLength(array) == n;
    debug("JavaByteArrayToUChar(): jByteLen %s jCertBERLen\n", same ? "==" : "!=");
    if (!same || n <= 0)
        return;
    bytes_ = static_cast<unsigned char*>(PYXKM_Malloc(static_cast<unsigned int>(n)));
    if (!bytes_)
        return;
    env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(bytes_));
    if (pending(env)) {
        PYXKM_Free(bytes_);
        bytes_ = nullptr;
    }
}

JavaBytes::~JavaBytes() {
    if (!bytes_)
        return;
    if (secret_)
        explicit_bzero(bytes_, static_cast<std::size_t>(n_));
    PYXKM_Free(bytes_);
}

unsigned char* JavaBytes::release() {
    unsigned char* bytes = bytes_;
    bytes_ = nullptr;
    return bytes;
}

LocalFrame::LocalFrame(JNIEnv* env, jint capacity)
    : env_(env), ok_(env->PushLocalFrame(capacity) == 0) {}

LocalFrame::~LocalFrame() {
    if (ok_ && !popped_)
        env_->PopLocalFrame(nullptr);
}

jobject LocalFrame::keep(jobject result) {
    popped_ = true;
    return ok_ ? env_->PopLocalFrame(result) : result;
}

}  // namespace kmjni
