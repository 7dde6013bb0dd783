// The kit's private OpenSSL library context.
//
// It is built right after the library's core reference and before the random
// source, and torn down in the reverse order; OPENSSL_init_crypto runs first,
// which registers OpenSSL's own exit clean-up before ours and so makes it run
// after ours. The legacy provider serves only DES, RC2 and RC4: without it
// those rows fail and everything else works.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "kitinternal.h"
#include "softcryptstartup.h"

namespace {

class KitLibraryHolder {
public:
    KitLibraryHolder() {
        softcrypt_note_startup("kit library");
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
        lib_.ready = default_ && lib_.md5 && lib_.sha1 && lib_.sha256 && lib_.hmac;
        lib_.legacy = lib_.ready && legacy_;
    }

    ~KitLibraryHolder() {
        kit_signature_cache_close();
        kit_key_cache_close();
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

KitLibraryHolder g_library SOFTCRYPT_INIT(KIT_LIBRARY);

}  // namespace

const KitLibrary& kit_library() {
    return g_library.get();
}

int kit_bind_pkey(EVP_PKEY*& pkey, EVP_PKEY_CTX*& pctx, EVP_PKEY* key) {
    if (pkey != key) {
        EVP_PKEY_CTX_free(pctx);
        EVP_PKEY_free(pkey);
        pctx = nullptr;
        pkey = nullptr;
        if (EVP_PKEY_up_ref(key) != 1) {
            return KIT_ERR_ENGINE;
        }
        pkey = key;
        pctx = EVP_PKEY_CTX_new_from_pkey(kit_library().context, pkey, nullptr);
        if (!pctx) {
            return KIT_ERR_MEMORY;
        }
    }
    return KIT_OK;
}

bool kit_engine_ready(KIT_ALGORITHM_INFO_TYPE type) {
    const KitLibrary& lib = g_library.get();
    bool legacy = type == &KIT_AI_DES_CBC_PAD || type == &KIT_AI_DES_CBC ||
                  type == &KIT_AI_RC2_CBC_PAD || type == &KIT_AI_RC2_CBC || type == &KIT_AI_RC4;
    return legacy ? lib.legacy : lib.ready;
}
