// Texts between the plug-in family and the JVM: narrow texts are Latin-1,
// the JVM speaks modified UTF-8. The request-connection natives and the
// in-process transport carry these from the same sources.
#ifndef QVLJNI_H
#define QVLJNI_H

#include <jni.h>

#include <cstdint>

#include "qvlrecords.h"

// A native address handed to Java, and back.
template <typename T>
T* qvlj_pointer(jlong address) {
    return reinterpret_cast<T*>(static_cast<std::intptr_t>(address));
}
inline jlong qvlj_address(const void* pointer) {
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(pointer));
}

// The Java string of a NUL-terminated Latin-1 text; null for an absent text
// or when the JVM could not make the string (an exception is then pending).
jstring qvlj_to_java(JNIEnv* env, const char* latin1);

// The modified UTF-8 characters of a Java string, released with the holder.
// An absent string gives none; so does a failed copy, with an exception
// pending (failed() tells them apart).
class QvljChars {
public:
    QvljChars(JNIEnv* env, jstring string);
    ~QvljChars();
    QvljChars(const QvljChars&) = delete;
    QvljChars& operator=(const QvljChars&) = delete;

    const char* get() const { return chars_; }
    bool failed() const { return string_ && !chars_; }

private:
    JNIEnv* env_;
    jstring string_;
    const char* chars_;
};

#endif
