// Environments, the name conversions and the callbacks through the exports.
#include <gtest/gtest.h>

#include <vector>

#include "idup_keyrings.h"

using namespace idupkeys;

namespace {

std::vector<int> rowsOf(gss_OID_set set) {
    std::vector<int> rows;
    for (std::size_t i = 0; set && i < set->count; ++i)
        for (int row = 0; row < ZEPH_OID_COUNT; ++row)
            if (set->elements[i].length == ZEPHGetOID(row)->length &&
                std::memcmp(set->elements[i].elements, ZEPHGetOID(row)->elements,
                            set->elements[i].length) == 0)
                rows.push_back(row);
    return rows;
}

gss_OID_set setOf(std::initializer_list<int> rows) {
    OM_uint32 minor = 0;
    gss_OID_set set = nullptr;
    gss_create_empty_oid_set(&minor, &set);
    for (int r : rows)
        gss_add_oid_set_member(&minor, ZEPHGetOID(r), &set);
    return set;
}

TEST(EstablishEnv, GrantedServicesTable) {
    Creds creds("keys.kdb");
    struct Case {
        const char* name;
        std::uint32_t usage;
        std::vector<int> asked;  // empty: no set
        std::vector<int> granted;
    } cases[] = {
        {"sign and verify on encrypt and verify", 0x48, {24, 30}, {30}},
        {"no set on every usage", 0x78, {}, {22, 24, 28, 30}},
        {"other members ignored", 0x78, {7, 28}, {28}},
        {"nothing granted", 0x20, {22}, {}},
    };
    for (const Case& c : cases) {
        OM_uint32 cred = 0, env = 0, minor = 0;
        ASSERT_EQ(creds.acquire(nullptr, c.usage, &cred, &minor), GSS_S_COMPLETE) << c.name;
        gss_OID_set asked = nullptr;
        if (!c.asked.empty()) {
            asked = setOf({});
            for (int r : c.asked)
                gss_add_oid_set_member(&minor, ZEPHGetOID(r), &asked);
        }
        gss_OID_set supported = setOf({});
        gss_OID mech = nullptr, mechCopy = nullptr;
        OM_uint32 when = 0;
        ASSERT_EQ(idup_establish_env(cred, nullptr, nullptr, nullptr, asked, &minor, &env, &mech,
                                     &mechCopy, &when, supported),
                  GSS_S_COMPLETE)
            << c.name;
        EXPECT_EQ(rowsOf(supported), c.granted) << c.name;
        EXPECT_EQ(mech, ZEPHGetOID(ZEPH_OID_PKCS7)) << c.name;
        EXPECT_EQ(mechCopy, ZEPHGetOID(ZEPH_OID_PKCS7)) << c.name;
        gss_OID_set services = nullptr;
        EXPECT_EQ(idup_inquire_env(env, &minor, &mech, &mechCopy, &when, &services),
                  GSS_S_COMPLETE)
            << c.name;
        EXPECT_EQ(rowsOf(services), c.granted) << c.name;
        gss_release_oid_set(&minor, &services);
        EXPECT_EQ(idup_abolish_env(&env, &minor), GSS_S_COMPLETE) << c.name;
        EXPECT_EQ(idup_abolish_env(&env, &minor), GSS_S_FAILURE) << c.name;
        EXPECT_EQ(minor, 10u) << c.name;
        gss_release_oid_set(&minor, &supported);
        gss_release_oid_set(&minor, &asked);
        EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE) << c.name;
    }
}

TEST(EstablishEnv, RefusalTable) {
    Creds creds("keys.kdb");
    OM_uint32 expired = 0, released = 0, minor = 0;
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &expired, &minor, 0), GSS_S_COMPLETE);
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &released, &minor), GSS_S_COMPLETE);
    OM_uint32 releasedHandle = released;
    ASSERT_EQ(gss_release_cred(&minor, &released), GSS_S_COMPLETE);
    gss_OID_set supported = setOf({});
    struct Case {
        const char* name;
        OM_uint32 cred;
        gss_OID_set supported;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"expired credential", expired, supported, GSS_S_CREDENTIALS_EXPIRED, 18},
        {"released credential", releasedHandle, supported, GSS_S_NO_CRED, 39},
        {"credential 0", 0, supported, GSS_S_FAILURE, 10},
        {"no services-supported set", expired, nullptr, GSS_S_FAILURE, 10},
    };
    for (const Case& c : cases) {
        OM_uint32 env = 0, m = 77;
        EXPECT_EQ(establishEnv(c.cred, nullptr, &env, &m, c.supported), c.major) << c.name;
        EXPECT_EQ(m, c.minor) << c.name;
        EXPECT_EQ(env, 0u) << c.name;
    }
    gss_release_oid_set(&minor, &supported);
    EXPECT_EQ(gss_release_cred(&minor, &expired), GSS_S_COMPLETE);
}

TEST(InquireEnv, RefusalTable) {
    gss_OID mech = nullptr, mechCopy = nullptr;
    OM_uint32 when = 0;
    gss_OID_set services = nullptr;
    struct Case {
        const char* name;
        OM_uint32 env;
        gss_OID_set* services;
        OM_uint32 major;
        OM_uint32 minor;
    } cases[] = {
        {"handle 0", 0, &services, GSS_S_FAILURE, 10},
        {"null output", 5, nullptr, GSS_S_FAILURE, 10},
        {"no such environment", 0xBEEFu, &services, ZEPH_S_NO_ENV, 40},
    };
    for (const Case& c : cases) {
        OM_uint32 minor = 77;
        EXPECT_EQ(idup_inquire_env(c.env, &minor, &mech, &mechCopy, &when, c.services), c.major)
            << c.name;
        EXPECT_EQ(minor, c.minor) << c.name;
    }
    OM_uint32 minor = 77, gone = 0xBEEFu;
    EXPECT_EQ(idup_abolish_env(&gone, &minor), ZEPH_S_NO_ENV);
    EXPECT_EQ(minor, 40u);
    EXPECT_EQ(gone, 0u);
}

TEST(SignerCallback, PlainNumbers) {
    Creds creds("keys.kdb");
    OM_uint32 cred = 0, env = 0, minor = 0;
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &cred, &minor), GSS_S_COMPLETE);
    gss_OID_set supported = setOf({});
    ASSERT_EQ(establishEnv(cred, nullptr, &env, &minor, supported), GSS_S_COMPLETE);
    pyxzeph_signer_cert_callback_t callbacks = {nullptr, nullptr, nullptr};
    struct Case {
        const char* name;
        OM_uint32 env;
        pyxzeph_signer_cert_callback_t* callbacks;
        OM_uint32 result;
    } cases[] = {
        {"null record", env, nullptr, 10},
        {"handle 0", 0, &callbacks, 10},
        {"no such environment", 0xBEEFu, &callbacks, 40},
        {"set", env, &callbacks, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pyxzeph_set_signer_cert_callback(c.env, c.callbacks), c.result) << c.name;
    idup_abolish_env(&env, &minor);
    gss_release_cred(&minor, &cred);
    gss_release_oid_set(&minor, &supported);
}

// The RFC 1779 text of the signer and back to a name that acquires.
TEST(NameConversions, DistinguishedNamesAndBack) {
    Creds creds("keys.kdb");
    OM_uint32 cred = 0, minor = 0;
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &cred, &minor), GSS_S_COMPLETE);
    gss_buffer_t dn = nullptr;
    ASSERT_EQ(convert_name_to_dn(&minor, cred, &dn), GSS_S_COMPLETE);
    ASSERT_NE(dn, nullptr);
    ASSERT_GT(dn->length, 1u);
    const char* text = static_cast<const char*>(dn->value);
    EXPECT_EQ(text[dn->length - 1], '\0');
    EXPECT_EQ(std::strlen(text), dn->length - 1);
    EXPECT_NE(std::string(text).find("CN=Zeph signer"), std::string::npos) << text;

    OM_uint32 env = 0;
    gss_OID_set supported = setOf({});
    ASSERT_EQ(establishEnv(cred, nullptr, &env, &minor, supported), GSS_S_COMPLETE);
    gss_buffer_desc user = {0, nullptr};
    ASSERT_EQ(convert_dn_to_user_name(&minor, env, dn, &user), GSS_S_COMPLETE);
    std::string back(static_cast<char*>(user.value), user.length);
    EXPECT_EQ(back, creds.path + "\nsigner\n");
    gss_name_t name = nullptr;
    ASSERT_EQ(gss_import_name(&minor, &user, nullptr, &name), GSS_S_COMPLETE);
    OM_uint32 again = 0, when = 0;
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    EXPECT_EQ(idup_acquire_cred_with_auth(name, creds.handle, ZEPH_INDEFINITE, nullptr, nullptr,
                                          &minor, &again, &mechs, &usage, &when),
              GSS_S_COMPLETE);
    gss_release_oid_set(&minor, &mechs);
    gss_release_cred(&minor, &again);
    gss_release_name(&minor, &name);
    gss_release_buffer(&minor, &user);

    // Two names, each followed by its label; an unknown one refuses.
    std::string two = std::string(text) + "\n" + text;
    gss_buffer_desc twoNames = {two.size(), const_cast<char*>(two.c_str())};
    ASSERT_EQ(convert_dn_to_user_name(&minor, env, &twoNames, &user), GSS_S_COMPLETE);
    EXPECT_EQ(std::string(static_cast<char*>(user.value), user.length),
              creds.path + "\nsigner\nsigner\n");
    gss_release_buffer(&minor, &user);
    gss_buffer_desc unknown = {9, const_cast<char*>("CN=nobody")};
    user.length = 5;
    EXPECT_EQ(convert_dn_to_user_name(&minor, env, &unknown, &user), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(user.length, 0u);
    EXPECT_EQ(user.value, nullptr);
    EXPECT_EQ(convert_dn_to_user_name(&minor, env, nullptr, &user), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);

    idup_release_buffer(&minor, &dn);
    idup_abolish_env(&env, &minor);
    gss_release_oid_set(&minor, &supported);
    // The temporary environment is gone: the credential releases.
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
}

TEST(NameConversions, NoSignerAndArgumentRows) {
    Creds creds("kenc.kdb");
    OM_uint32 cred = 0, minor = 0;
    ASSERT_EQ(creds.acquire(nullptr, 0x78, &cred, &minor), GSS_S_COMPLETE);
    gss_buffer_t dn = nullptr;
    EXPECT_EQ(convert_name_to_dn(&minor, cred, &dn), GSS_S_FAILURE);
    EXPECT_EQ(minor, 19u);
    EXPECT_EQ(dn, nullptr);
    EXPECT_EQ(convert_name_to_dn(&minor, 0, &dn), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(convert_name_to_dn(&minor, cred, nullptr), GSS_S_FAILURE);
    EXPECT_EQ(minor, 10u);
    EXPECT_EQ(gss_release_cred(&minor, &cred), GSS_S_COMPLETE);
}

}  // namespace
