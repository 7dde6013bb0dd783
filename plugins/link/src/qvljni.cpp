#include "qvljni.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kStackText = 512;

// Every byte from 0x80 up becomes two bytes; out holds 2 * length + 1.
void latin1_to_modified_utf8(const char* in, size_t length, char* out) {
    char* o = out;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *o = '\0';
}

bool is_ascii(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80)
            return false;
    return true;
}

}  // namespace

jstring qvlj_to_java(JNIEnv* env, const char* latin1) {
    if (!env || !latin1)
        return nullptr;
    size_t length = std::strlen(latin1);
    if (is_ascii(latin1, length))
        return env->NewStringUTF(latin1);
    size_t size = 2 * length + 1;
    char small[kStackText];
    char* buffer = size <= sizeof small ? small : static_cast<char*>(std::malloc(size));
    // Bytes from 0x80 up are no modified UTF-8 of their own: without a
    // buffer to convert them in, there is no string to give.
    if (!buffer)
        return nullptr;
    latin1_to_modified_utf8(latin1, length, buffer);
    jstring result = env->NewStringUTF(buffer);
    if (buffer != small)
        std::free(buffer);
    return result;
}

QvljChars::QvljChars(JNIEnv* env, jstring string) : env_(env), string_(string), chars_(nullptr) {
    if (env_ && string_)
        chars_ = env_->GetStringUTFChars(string_, nullptr);
}

QvljChars::~QvljChars() {
    if (chars_)
        env_->ReleaseStringUTFChars(string_, chars_);
}
