// The credential calls over the fixture's key databases.
#ifndef IDUP_KEYRINGS_H
#define IDUP_KEYRINGS_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pyxzephidup.h"
#include "zephenvfixture.h"

namespace idupkeys {

using zephenvtest::Keyrings;
using zephenvtest::kPassword;

inline OM_uint32 establish(const std::string& name, const char* password, gss_buffer_t* handle,
                           OM_uint32* minor, gss_OID type = ZEPHGetOID(ZEPH_OID_USER_NAME)) {
    gss_buffer_desc n = {name.size(), const_cast<char*>(name.c_str())};
    gss_buffer_desc p = {password ? std::strlen(password) : 0, const_cast<char*>(password)};
    return zeph_establish_creds(&n, password ? &p : nullptr, type, minor, handle);
}

// A container over a database of the fixture, abolished at the end.
struct Creds {
    explicit Creds(const std::string& kdb, const char* password = kPassword)
        : path(Keyrings::get().path(kdb)) {
        OM_uint32 minor = 0;
        EXPECT_EQ(establish(path, password, &handle, &minor), GSS_S_COMPLETE) << kdb;
    }
    ~Creds() {
        OM_uint32 minor = 0;
        if (handle)
            zeph_abolish_creds(&handle, &minor);
    }
    Creds(const Creds&) = delete;
    Creds& operator=(const Creds&) = delete;

    // A credential: labels after the path (null: no desired name).
    OM_uint32 acquire(const char* labels, std::uint32_t usage, OM_uint32* cred,
                      OM_uint32* minor, OM_uint32 lifetime = ZEPH_INDEFINITE,
                      std::uint32_t* actual = nullptr) {
        gss_name_t name = nullptr;
        if (labels) {
            std::string text = path + labels;
            gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
            EXPECT_EQ(gss_import_name(minor, &b, nullptr, &name), GSS_S_COMPLETE);
        }
        gss_buffer_desc u = {sizeof usage, &usage};
        gss_OID_set mechs = nullptr;
        gss_buffer_t actualUsage = nullptr;
        OM_uint32 when = 0;
        OM_uint32 major = idup_acquire_cred_with_auth(name, handle, lifetime, nullptr, &u, minor,
                                                      cred, &mechs, &actualUsage, &when);
        if (major == GSS_S_COMPLETE) {
            if (actual)
                std::memcpy(actual, actualUsage->value, 4);
            OM_uint32 m = 0;
            gss_release_oid_set(&m, &mechs);
        }
        if (name) {
            OM_uint32 m = 0;
            gss_release_name(&m, &name);
        }
        return major;
    }

    std::string path;
    gss_buffer_t handle = nullptr;
};

// An environment on a credential with the services given (null: all).
inline OM_uint32 establishEnv(OM_uint32 cred, gss_OID_set services, OM_uint32* env,
                              OM_uint32* minor, gss_OID_set supported) {
    gss_OID mech = nullptr, mechCopy = nullptr;
    OM_uint32 when = 0;
    return idup_establish_env(cred, nullptr, nullptr, nullptr, services, minor, env, &mech,
                              &mechCopy, &when, supported);
}

}  // namespace idupkeys

#endif
