// The kit's private OpenSSL library context.
//
// It is built before every other static object of the library and so torn
// down after all of them; OPENSSL_init_crypto runs first, which registers
// OpenSSL's own exit clean-up before ours and so makes it run after ours.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "kitinternal.h"

namespace {

class KitLibraryHolder {
public:
    KitLibraryHolder() {
        lib_ = KitLibrary{};
        if (OPENSSL_init_crypto(0, nullptr) != 1) {
            return;
        }
        lib_.context = OSSL_LIB_CTX_new();
        if (!lib_.context) {
            return;
        }
        // Loading one provider explicitly switches off the implicit default
        // one, so both are loaded; DES, RC2 and RC4 live in the legacy one.
        default_ = OSSL_PROVIDER_load(lib_.context, "default");
        legacy_ = OSSL_PROVIDER_load(lib_.context, "legacy");
        lib_.md5 = EVP_MD_fetch(lib_.context, "MD5", nullptr);
        lib_.sha1 = EVP_MD_fetch(lib_.context, "SHA1", nullptr);
        lib_.sha256 = EVP_MD_fetch(lib_.context, "SHA256", nullptr);
        lib_.hmac = EVP_MAC_fetch(lib_.context, "HMAC", nullptr);
        lib_.ready = default_ && legacy_ && lib_.md5 && lib_.sha1 && lib_.sha256 && lib_.hmac;
    }

    ~KitLibraryHolder() {
        EVP_MAC_free(lib_.hmac);
        EVP_MD_free(lib_.sha256);
        EVP_MD_free(lib_.sha1);
        EVP_MD_free(lib_.md5);
        if (legacy_) {
            OSSL_PROVIDER_unload(legacy_);
        }
        if (default_) {
            OSSL_PROVIDER_unload(default_);
        }
        OSSL_LIB_CTX_free(lib_.context);
        lib_ = KitLibrary{};
    }

    KitLibraryHolder(const KitLibraryHolder&) = delete;
    KitLibraryHolder& operator=(const KitLibraryHolder&) = delete;

    const KitLibrary& get() const { return lib_; }

private:
    KitLibrary lib_;
    OSSL_PROVIDER* default_ = nullptr;
    OSSL_PROVIDER* legacy_ = nullptr;
};

KitLibraryHolder g_library __attribute__((init_priority(101)));

}  // namespace

const KitLibrary& kit_library() {
    return g_library.get();
}
