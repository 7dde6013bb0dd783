// Allocation failures of the provider and the key classes reach callers as
// PYXBadAlloc, never as std::bad_alloc. The program's operator new fails on
// request, in both its throwing and its non-throwing form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "providertestutil.h"
#include "pyxkrykey.h"
#include "pyxstdexcept.h"
#include "softwarekryrandomdatagenalgorithm.h"

namespace {

thread_local bool t_failNew = false;

void* allocate(std::size_t n) {
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = t_failNew ? nullptr : allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) {
    return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return t_failNew ? nullptr : allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return t_failNew ? nullptr : allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

TEST(BadAlloc, NoMemoryForANewObjectRaisesPYXBadAlloc) {
    using namespace providertest;
    SoftwareKRYRandomDataGenAlgorithm random(nullptr);
    std::unique_ptr<PYXKRYEncodeAlgorithm> base64 = encoder();
    std::string text = "some bytes to encode";
    PYXKRYKey key;
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"random data", [&] { random.generateRandomData(16); }},
        {"Base64 encoding", [&] { base64->encodeData(view(text)); }},
        {"a new key", [&] { PYXKRYKey k; }},
        {"a key copy", [&] { PYXKRYKey k(key); }},
        {"a new key pair", [&] { PYXKRYKeyPair p; }},
    };
    for (const Case& c : cases) {
        bool badAlloc = false;
        t_failNew = true;
        try {
            c.call();
        } catch (const PYXBadAlloc&) {
            badAlloc = true;
        } catch (...) {
        }
        t_failNew = false;
        EXPECT_TRUE(badAlloc) << c.name;
    }
}
