// Helpers of the kit's tests: owned kit objects and byte conversions.
#ifndef KITTESTUTIL_H
#define KITTESTUTIL_H

#include <random>
#include <string>

#include "asntestutil.h"
#include "bsafetable.h"
#include "kit.h"

namespace kittest {

// An algorithm object that is destroyed with the holder.
class Alg {
public:
    Alg() { status_ = kit_CreateAlgorithmObject(&obj_); }
    explicit Alg(const KitAlgorithmInfoType& type, const void* info = nullptr) : Alg() {
        if (status_ == KIT_OK) {
            status_ = kit_SetAlgorithmInfo(obj_, &type, info);
        }
    }
    ~Alg() { kit_DestroyAlgorithmObject(&obj_); }
    Alg(const Alg&) = delete;
    Alg& operator=(const Alg&) = delete;
    KIT_ALGORITHM_OBJ get() const { return obj_; }
    int status() const { return status_; }

private:
    KIT_ALGORITHM_OBJ obj_ = nullptr;
    int status_;
};

class Key {
public:
    Key() { status_ = kit_CreateKeyObject(&obj_); }
    ~Key() { kit_DestroyKeyObject(&obj_); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    KIT_KEY_OBJ get() const { return obj_; }
    int status() const { return status_; }

private:
    KIT_KEY_OBJ obj_ = nullptr;
    int status_;
};

inline const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

inline unsigned int len(const std::string& s) {
    return static_cast<unsigned int>(s.size());
}

inline std::string from_hex(const std::string& hex) {
    return asntest::bytes(hex);
}

inline std::string to_hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string random_bytes(std::mt19937& rng, size_t n) {
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xFF);
    }
    return s;
}

// The digest of `data` through the kit, in `pieces` updates; "" on a failure.
std::string kit_digest(const KitAlgorithmInfoType& type, const std::string& data,
                       size_t pieces = 1);

}  // namespace kittest

#endif
