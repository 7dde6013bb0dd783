// The module's directives, its configuration records and their merging, the
// cipher table and the validation of a server's cipher lists.
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http_log.h"
#include "modsecure.h"
#include "sslconfig.h"

int ssl_trace = 0;
int ssl_expr_trace = 0;

namespace {

const ssl_cipher_row kCiphers[] = {
    {2, "1", "SSL_RC4_128_WITH_MD5", "128", "128"},
    {2, "2", "SSL_RC4_128_EXPORT40_WITH_MD5", "128", "40"},
    {2, "3", "SSL_RC2_CBC_128_CBC_WITH_MD5", "128", "128"},
    {2, "4", "SSL_RC2_CBC_128_CBC_EXPORT40_WITH_MD5", "128", "40"},
    {2, "6", "SSL_DES_64_CBC_WITH_MD5", "56", "56"},
    {2, "7", "SSL_DES_192_EDE3_CBC_WITH_MD5", "168", "168"},
    {3, "00", "SSL_NULL_WITH_NULL_NULL", "0", "0"},
    {3, "01", "SSL_RSA_WITH_NULL_MD5", "0", "0"},
    {3, "02", "SSL_RSA_WITH_NULL_SHA", "0", "0"},
    {3, "03", "SSL_RSA_EXPORT_WITH_RC4_40_MD5", "128", "40"},
    {3, "04", "SSL_RSA_WITH_RC4_128_MD5", "128", "128"},
    {3, "05", "SSL_RSA_WITH_RC4_128_SHA", "128", "128"},
    {3, "06", "SSL_RSA_EXPORT_WITH_RC2_CBC_40_MD5", "128", "40"},
    {3, "09", "SSL_RSA_WITH_DES_CBC_SHA", "56", "56"},
    {3, "0A", "SSL_RSA_WITH_3DES_EDE_CBC_SHA", "168", "168"},
};

#define SSL_LOG_ERR APLOG_MARK, APLOG_ERR | APLOG_NOERRNO

const char* name_or_blank(int protocol, const char* code) {
    const ssl_cipher_row* row = ssl_cipher_by_code(protocol, code);
    return row ? row->name : "";
}

char* append(pool* p, const char* list, const char* more) {
    return ap_pstrcat(p, list ? list : "", more, nullptr);
}

// SSLv2: a cipher specification is "2" and its kind.
void add_v2(pool* p, char** list, const char* spec, const ssl_add_messages& m) {
    char ch = spec[1];
    if (ch == '\0' || !std::strchr("123467", ch)) {
        ap_log_error(SSL_LOG_ERR, nullptr, "mod_orvo_ssl: Cipher Spec %s is not valid", spec);
        return;
    }
    if (*list && std::strchr(*list, ch)) {
        ap_log_error(SSL_LOG_ERR, nullptr, m.added_v2, spec);
        return;
    }
    *list = append(p, *list, spec + 1);
}

// SSLv3: the code's second character names it.
void add_v3(pool* p, char** list, const char* spec, const ssl_add_messages& m) {
    char ch = spec[1];
    if (ch == '\0' || !std::strchr("01234569A", ch)) {
        ap_log_error(SSL_LOG_ERR, nullptr, "mod_orvo_ssl: Cipher Spec %s is not valid", spec);
        return;
    }
    if (*list) {
        size_t n = std::strlen(*list);
        for (size_t i = 1; i < n; i += 2) {
            if ((*list)[i] == ch) {
                ap_log_error(SSL_LOG_ERR, nullptr, m.added_v3, spec);
                return;
            }
        }
    }
    *list = ap_pstrcat(p, *list ? *list : "", "0", spec + 1, nullptr);
}

}  // namespace

const ssl_add_messages kSpecMessages = {
    "mod_orvo_ssl: Cipher Spec %s has already been added",
    "mod_orvo_ssl: Cipher Spec %s has already been added",
    "mod_orvo_ssl: Invalid cipher spec %s",
};
const ssl_add_messages kBanMessages = {
    "mod_orvo_ssl: Cipher Spec %s has already been added to the v2 ban list",
    "mod_orvo_ssl: Cipher Spec %s has already been added to the v3 ban list",
    "mod_orvo_ssl: Invalid cipher spec %s set for SSLCipherBan",
};
const ssl_add_messages kRequireMessages = {
    "mod_orvo_ssl: Cipher Spec %s has already been added to the v2 require list",
    "mod_orvo_ssl: Cipher Spec %s has already been added to the v3 require list",
    "mod_orvo_ssl: Invalid cipher spec %s set for SSLCipherRequire",
};

const ssl_cipher_row* ssl_cipher_by_code(int protocol, const char* code) {
    if (!code)
        return nullptr;
    for (const ssl_cipher_row& row : kCiphers)
        if (row.protocol == protocol && std::strcmp(row.code, code) == 0)
            return &row;
    return nullptr;
}

const ssl_cipher_row* ssl_cipher_by_name(const char* name) {
    for (const ssl_cipher_row& row : kCiphers)
        if (strcasecmp(row.name, name) == 0)
            return &row;
    return nullptr;
}

void ssl_add_cipher(pool* p, char** v2, char** v3, const char* arg, const ssl_add_messages& m) {
    if (arg[0] == '3') {
        add_v3(p, v3, arg, m);
        return;
    }
    if (arg[0] == '2') {
        add_v2(p, v2, arg, m);
        return;
    }
    const ssl_cipher_row* row = ssl_cipher_by_name(arg);
    if (!row) {
        ap_log_error(SSL_LOG_ERR, nullptr, m.unknown, arg);
        return;
    }
    if (row->protocol == 2) {
        char spec[3] = {'2', row->code[0], '\0'};
        add_v2(p, v2, spec, m);
    } else {
        add_v3(p, v3, row->code, m);
    }
}

void ssl_keyfile_names(pool* p, const char* arg, char** keyfile, char** stashfile) {
    char* key = ap_pstrdup(p, arg);
    for (char* c = key; *c; ++c)
        if (*c == '/')
            *c = '\\';
    *keyfile = key;
    const char* dot = std::strrchr(arg, '.');
    if (!dot) {
        *stashfile = nullptr;
        return;
    }
    std::string stash(arg, static_cast<size_t>(dot - arg) + 1);
    stash += "sth";
    *stashfile = ap_pstrdup(p, stash.c_str());
}

void ssl_validate_ciphers(const server_rec* log_to, const server_rec* s, ssl_server_config* sc,
                          pool* p) {
    pyx_cipher_info info{};
    int rc = ssl_pyx.get_cipher_info ? ssl_pyx.get_cipher_info(2, &info, nullptr) : -1;
    if (rc != 0) {
        ap_log_error(SSL_LOG_ERR, log_to,
                     "mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library");
    } else if (sc->v2_ciphers) {
        std::string supported(info.v2_cipher_specs, strnlen(info.v2_cipher_specs, 32));
        std::string kept;
        for (const char* c = sc->v2_ciphers; *c; ++c) {
            if (kept.size() >= 63) {
                ap_log_error(SSL_LOG_ERR, log_to,
                             "mod_orvo_ssl: Limit exceeded for specified cipher specs, only 64 "
                             "total allowed");
                break;
            }
            char code[2] = {*c, '\0'};
            if (supported.find(*c) != std::string::npos) {
                kept += *c;
            } else {
                ap_log_error(SSL_LOG_ERR, log_to,
                             "mod_orvo_ssl: Cipher Spec %s(2%c) is not supported by this PYX "
                             "library",
                             name_or_blank(2, code), *c);
            }
        }
        sc->v2_ciphers = ap_pstrdup(p, kept.c_str());
        for (char c : kept) {
            char code[2] = {c, '\0'};
            ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                         "mod_orvo_ssl: Using Version 2 Cipher: %s(2%s)", name_or_blank(2, code),
                         code);
        }
    }
    if (rc != 0) {
        ap_log_error(SSL_LOG_ERR, log_to,
                     "mod_orvo_ssl: Failure obtaining supported cipher specs from the PYX library");
        return;
    }
    if (!sc->v3_ciphers)
        return;
    std::string supported(info.v3_cipher_specs, strnlen(info.v3_cipher_specs, 64));
    std::string kept;
    size_t n = std::strlen(sc->v3_ciphers);
    for (size_t i = 0; i < n; i += 2) {
        if (kept.size() >= 64) {
            ap_log_error(SSL_LOG_ERR, log_to,
                         "mod_orvo_ssl: Limit exceeded for specified cipher specs, only 64 total "
                         "allowed");
            break;
        }
        std::string code(sc->v3_ciphers + i, i + 1 < n ? 2 : 1);
        bool found = false;
        for (size_t j = 0; code.size() == 2 && j + 1 < supported.size(); j += 2)
            found = found || supported.compare(j, 2, code) == 0;
        if (found)
            kept += code;
        else
            ap_log_error(SSL_LOG_ERR, log_to,
                         "mod_orvo_ssl: Cipher Spec %s(3%s) is not supported by this PYX library",
                         name_or_blank(3, code.c_str()), code.c_str() + 1);
    }
    sc->v3_ciphers = ap_pstrdup(p, kept.c_str());
    for (size_t i = 0; i < kept.size(); i += 2) {
        std::string code = kept.substr(i, 2);
        ap_log_error(APLOG_MARK, APLOG_INFO | APLOG_NOERRNO, s,
                     "mod_orvo_ssl: Using Version 3 Cipher: %s(3%c)",
                     name_or_blank(3, code.c_str()), code[1]);
    }
}
