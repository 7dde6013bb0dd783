// What every native of the key-management bridge shares: the debug flag,
// texts and secrets from Java, texts to Java, byte arrays, local frames.
#ifndef KJSUPPORT_H
#define KJSUPPORT_H

#include <jni.h>

#include <cstddef>

namespace kmjni {

// Set once when the library is loaded, from CERTDOCK_JNI_DEBUG; read only after.
bool debugOn();
// One "JNI_DEBUG......" line on standard error when the flag is set.
void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when a Java exception is pending: the native then stops making JNI
// calls, cleans up and returns, so the exception reaches the caller.
inline bool pending(JNIEnv* env) { return env->ExceptionCheck() == JNI_TRUE; }

// A text handed to Java: UTF-8 decoded to UTF-16 with surrogate pairs, a
// byte that is not part of valid UTF-8 taken as Latin-1. Null stays null.
jstring newJavaString(JNIEnv* env, const char* text);

// The UTF-8 text of a Java string that is not secret, released at scope end.
class JavaText {
public:
    JavaText(JNIEnv* env, jstring s);
    ~JavaText();
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;
    const char* get() const { return text_; }
    // False when the string was given but its text could not be taken.
    bool ok() const { return given_ == (text_ != nullptr); }
    bool present() const { return text_ != nullptr; }

private:
    JNIEnv* env_;
    jstring s_;
    const char* text_ = nullptr;
    bool given_;
};

// A password: copied into a buffer of our own, wiped before it is freed.
class JavaSecret {
public:
    JavaSecret(JNIEnv* env, jstring s);
    ~JavaSecret();
    JavaSecret(const JavaSecret&) = delete;
    JavaSecret& operator=(const JavaSecret&) = delete;
    const char* get() const { return text_; }
    bool present() const { return text_ != nullptr; }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
};

// A byte array pair (length, array): a copy of n bytes, or no buffer when
// the array is missing, n is not positive or differs from the array's length.
class JavaBytes {
public:
    JavaBytes(JNIEnv* env, jint n, jbyteArray array, bool secret = false);
    ~JavaBytes();
    JavaBytes(const JavaBytes&) = delete;
    JavaBytes& operator=(const JavaBytes&) = delete;
    unsigned char* get() const { return bytes_; }
    unsigned int length() const { return static_cast<unsigned int>(n_); }
    // Hands the buffer over; the caller frees it with PYXKM_Free.
    unsigned char* release();

private:
    unsigned char* bytes_ = nullptr;
    jint n_;
    bool secret_;
};

// A frame of local references around one builder: whatever the builder made
// is released with it, only the result survives.
class LocalFrame {
public:
    explicit LocalFrame(JNIEnv* env, jint capacity = 24);
    ~LocalFrame();
    bool ok() const { return ok_; }
    jobject keep(jobject result);

private:
    JNIEnv* env_;
    bool ok_;
    bool popped_ = false;
};

}  // namespace kmjni

#endif
