// What the in-process transport's tests share: the queue's keys for this
// machine's JDK and the test engine's classes, and the engine's reply bytes.
#ifndef LINK_TEST_INPROCJVM_TESTUTIL_H
#define LINK_TEST_INPROCJVM_TESTUTIL_H

#include <string>
#include <utility>
#include <vector>

#include "testsupport.h"

namespace inproctest {

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline std::string libjvm() {
    return std::string(INPROC_JAVA_HOME) + "/lib/server/libjvm.so";
}

// The keys of a JNI queue over the machine's JDK, then extra (which
// replaces a key it repeats).
inline Pairs jni_queue(const std::string& queue, const std::string& root, const Pairs& extra = {}) {
    std::string q = "qvl.srvgrp." + queue;
    Pairs keys = {{"server.root", root},
                  {"qvl.library.path", pyxtest::bin_dir()},
                  {q + ".type", "JNI"},
                  {q + ".java.libpath", std::string(INPROC_JAVA_HOME) + "/lib/server"},
                  {q + ".library", "libjvm.so"},
                  {q + ".library.debug", "libjvm.so"},
                  {q + ".java.path", std::string(INPROC_JAVA_HOME) + "/bin"},
                  {q + ".java.exe", "java"},
                  {q + ".java.debugexe", "java"},
                  {q + ".classpath", INPROC_CLASSES}};
    for (const auto& e : extra) {
        std::string key = e.first.rfind(".", 0) == 0 ? q + e.first : e.first;
        bool replaced = false;
        for (auto& k : keys)
            if (k.first == key) {
                k.second = e.second;
                replaced = true;
            }
        if (!replaced)
            keys.emplace_back(key, e.second);
    }
    return keys;
}

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The test engine's bytes: n of them from the seed.
inline std::string engine_bytes(int n, int seed) {
    std::string b(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i)
        b[static_cast<size_t>(i)] = static_cast<char>((i * 131 + seed + (i >> 8)) & 0xFF);
    return b;
}

}  // namespace inproctest

#endif
