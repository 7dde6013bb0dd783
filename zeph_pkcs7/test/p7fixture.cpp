#include "p7fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <time.h>

#include "testsupport.h"

namespace {

std::atomic<std::time_t> s_fixed{0};

}  // namespace

// The builder's clock: the libraries' calls of time come here.
extern "C" __attribute__((visibility("default"))) time_t time(time_t* out) {
    std::time_t t = s_fixed.load();
    if (!t) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        t = now.tv_sec;
    }
    if (out)
        *out = t;
    return t;
}

namespace p7test {

void fixClock(std::time_t t) {
    s_fixed.store(t);
}

Pki7& Pki7::get() {
    static Pki7 made;
    return made;
}

Pki7::Pki7() {
    using valtest::CertSpec;
    pki.issue(CertSpec{"ca", "/CN=P7 Root/O=P7", "", 2048, "20200101000000Z", "20450101000000Z",
                       "", "sha1", ""});
    pki.issue(CertSpec{"signer", "/CN=P7 Signer/O=P7", "ca", 2048, "20200101000000Z",
                       "20450101000000Z", "", "sha1", ""});
    pki.issue(CertSpec{"second", "/CN=P7 Second/O=P7", "ca", 2048, "20200101000000Z",
                       "20450101000000Z", "", "sha1", ""});
    pki.issue(CertSpec{"otherca", "/CN=P7 Other Root", "", 2048, "20200101000000Z",
                       "20450101000000Z", "", "sha1", ""});
    pki.issue(CertSpec{"stranger", "/CN=P7 Stranger/O=P7", "otherca", 2048, "20200101000000Z",
                       "20450101000000Z", "", "sha1", ""});
    std::string pw = std::string(" ") + kPassword + " ";
    std::string kdbmake = pyxtest::bin_dir() + "/kdbmake ";
    sh(kdbmake + "alice.kdb" + pw +
       "ca:ca.pem::t signer:signer.pem:signer.key:- second:second.pem::- "
       "stranger:stranger.pem::-");
    sh(kdbmake + "bob.kdb" + pw + "ca:ca.pem::t second:second.pem:second.key:- signer:signer.pem::-");
    sh(kdbmake + "carol.kdb" + pw + "ca:ca.pem::t signer:signer.pem:signer.key:-");
    sh(kdbmake + "dave.kdb" + pw + "ca:ca.pem::t second:second.pem:second.key:-");
}

std::string Pki7::sh(const std::string& command) const {
    return valtest::sh("cd " + pki.dir() + " && " + command);
}

std::string Pki7::read(const std::string& file) const {
    return pyxtest::read_file(path(file));
}

void Pki7::write(const std::string& file, const std::string& bytes) const {
    pyxtest::write_file(path(file), bytes);
}

Env::Env(const std::string& kdb, std::initializer_list<int> services)
    : m_path(Pki7::get().path(kdb)) {
    OM_uint32 minor = 0;
    gss_buffer_desc name = {m_path.size(), const_cast<char*>(m_path.c_str())};
    gss_buffer_desc pw = {std::strlen(kPassword), const_cast<char*>(kPassword)};
    EXPECT_EQ(zeph_establish_creds(&name, &pw, ZEPHGetOID(ZEPH_OID_USER_NAME), &minor,
                                   &m_container),
              GSS_S_COMPLETE)
        << kdb << " minor " << minor;
    std::uint32_t usage = 0x78;
    gss_buffer_desc u = {sizeof usage, &usage};
    gss_OID_set mechs = nullptr;
    gss_buffer_t actual = nullptr;
    OM_uint32 when = 0;
    EXPECT_EQ(idup_acquire_cred_with_auth(nullptr, m_container, ZEPH_INDEFINITE, nullptr, &u,
                                          &minor, &m_cred, &mechs, &actual, &when),
              GSS_S_COMPLETE)
        << kdb << " minor " << minor;
    gss_release_oid_set(&minor, &mechs);
    gss_OID_set asked = nullptr;
    if (services.size()) {
        gss_create_empty_oid_set(&minor, &asked);
        for (int row : services)
            gss_add_oid_set_member(&minor, ZEPHGetOID(row), &asked);
    }
    gss_OID_set supported = nullptr;
    gss_create_empty_oid_set(&minor, &supported);
    gss_OID mech = nullptr, mechCopy = nullptr;
    EXPECT_EQ(idup_establish_env(m_cred, nullptr, nullptr, nullptr, asked, &minor, &m_env, &mech,
                                 &mechCopy, &when, supported),
              GSS_S_COMPLETE)
        << kdb << " minor " << minor;
    gss_release_oid_set(&minor, &asked);
    gss_release_oid_set(&minor, &supported);
}

Env::~Env() {
    OM_uint32 minor = 0;
    if (m_env)
        idup_abolish_env(&m_env, &minor);
    if (m_cred)
        gss_release_cred(&minor, &m_cred);
    if (m_container)
        zeph_abolish_creds(&m_container, &minor);
}

namespace {

std::string take(gss_buffer_desc& b) {
    std::string s(static_cast<const char*>(b.value), b.length);
    OM_uint32 m = 0;
    gss_release_buffer(&m, &b);
    return s;
}

// Target information naming the labels of the environment's database.
pyxzeph_target_info_t targetsFor(const EnvRef& env, const std::vector<std::string>* labels) {
    if (!labels)
        return nullptr;
    OM_uint32 minor = 0;
    pyxzeph_target_info_t targets = idup_alloc_target_info(&minor);
    for (const std::string& label : *labels) {
        std::string text = env.path + "\n" + label;
        gss_buffer_desc b = {text.size(), const_cast<char*>(text.c_str())};
        gss_name_t name = nullptr;
        EXPECT_EQ(gss_import_name(&minor, &b, nullptr, &name), GSS_S_COMPLETE);
        int position = 0;
        idup_add_name_set_member(targets->names, name, &minor, &position);
        gss_release_name(&minor, &name);
    }
    return targets;
}

void badTargetsOf(pyxzeph_target_info_t targets, Outcome& o) {
    if (!targets)
        return;
    for (OM_uint32 i = 0; i < targets->bad_target_count; ++i) {
        gss_buffer_t l = targets->bad_targets[i].label;
        std::string label = l && l->value ? static_cast<const char*>(l->value) : "";
        o.badTargets.push_back({label, targets->bad_targets[i].status});
    }
    OM_uint32 minor = 0;
    idup_release_target_info(&minor, &targets);
}

pyxzeph_protect_options_t optionsFor(OM_uint32 operation, OM_uint32 conf, OM_uint32 sign) {
    OM_uint32 minor = 0;
    pyxzeph_protect_options_t options = idup_se_alloc_protect_options(&minor);
    options->operation = operation;
    options->conf_qop = conf;
    options->sign_qop = sign;
    return options;
}

void readPidu(pyxzeph_pidu_information_t pidu, Outcome& o) {
    if (o.major == GSS_S_COMPLETE) {
        o.operation = pidu->options->operation;
        o.signQop = pidu->options->sign_qop;
        o.confQop = pidu->options->conf_qop;
        if (pidu->originator->value)
            o.originator = static_cast<const char*>(pidu->originator->value);
        o.time = pidu->time;
    }
    OM_uint32 minor = 0;
    EXPECT_EQ(idup_se_release_pidu_information(&minor, &pidu), GSS_S_COMPLETE);
}

}  // namespace

Outcome protect(const EnvRef& env, OM_uint32 operation, OM_uint32 conf, OM_uint32 sign,
                const std::string& data, const std::vector<std::string>* targets) {
    Outcome o;
    pyxzeph_protect_options_t options = optionsFor(operation, conf, sign);
    pyxzeph_target_info_t t = targetsFor(env, targets);
    gss_buffer_desc in = {data.size(), const_cast<char*>(data.data())};
    gss_buffer_desc token = {0, nullptr}, detached = {0, nullptr};
    o.major = idup_se_singlebuffer_protect(env.handle, options, t, &in, &o.minor, &token,
                                           &detached);
    o.token = token.value ? take(token) : take(detached);
    badTargetsOf(t, o);
    OM_uint32 minor = 0;
    idup_se_release_protect_options(&minor, &options);
    return o;
}

Outcome protectPieces(const EnvRef& env, OM_uint32 operation, OM_uint32 conf, OM_uint32 sign,
                      const std::vector<std::string>& pieces,
                      const std::vector<std::string>* targets) {
    Outcome o;
    pyxzeph_protect_options_t options = optionsFor(operation, conf, sign);
    pyxzeph_target_info_t t = targetsFor(env, targets);
    o.major = idup_se_multibuffer_startprotect(env.handle, options, t, &o.minor);
    for (std::size_t i = 0; o.major == GSS_S_COMPLETE && i < pieces.size(); ++i) {
        gss_buffer_desc in = {pieces[i].size(), const_cast<char*>(pieces[i].data())};
        o.major = idup_se_process_buffer(env.handle, &in, &o.minor);
    }
    if (o.major == GSS_S_COMPLETE) {
        gss_buffer_desc token = {0, nullptr}, detached = {0, nullptr};
        o.major = idup_se_multibuffer_endprotect(env.handle, &o.minor, &token, &detached);
        o.token = token.value ? take(token) : take(detached);
    }
    badTargetsOf(t, o);
    OM_uint32 minor = 0;
    idup_se_release_protect_options(&minor, &options);
    return o;
}

Outcome unprotect(const EnvRef& env, const std::string& token, const std::string* detached) {
    Outcome o;
    OM_uint32 minor = 0;
    pyxzeph_pidu_information_t pidu = idup_se_alloc_pidu_information(&minor);
    gss_buffer_desc in = {token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc sig = {detached ? detached->size() : 0,
                           detached ? const_cast<char*>(detached->data()) : nullptr};
    gss_buffer_desc data = {0, nullptr};
    o.major = idup_se_singlebuffer_unprotect(env.handle, &in, detached ? &sig : nullptr,
                                             &o.minor, &data, pidu);
    if (data.value)
        o.data = take(data);
    readPidu(pidu, o);
    return o;
}

Outcome unprotectPieces(const EnvRef& env, const std::vector<std::string>& pieces,
                        const std::string* detached) {
    Outcome o;
    OM_uint32 minor = 0;
    pyxzeph_pidu_information_t pidu = idup_se_alloc_pidu_information(&minor);
    gss_buffer_desc first = {pieces[0].size(), const_cast<char*>(pieces[0].data())};
    gss_buffer_desc sig = {detached ? detached->size() : 0,
                           detached ? const_cast<char*>(detached->data()) : nullptr};
    o.major = idup_se_multibuffer_startunprotect(env.handle, &first, nullptr,
                                                 detached ? &sig : nullptr, &o.minor);
    for (std::size_t i = 1; o.major == GSS_S_COMPLETE && i < pieces.size(); ++i) {
        gss_buffer_desc in = {pieces[i].size(), const_cast<char*>(pieces[i].data())};
        o.major = idup_se_process_buffer(env.handle, &in, &o.minor);
    }
    if (o.major == GSS_S_COMPLETE) {
        gss_buffer_desc data = {0, nullptr};
        o.major = idup_se_multibuffer_endunprotect(env.handle, nullptr, &o.minor, pidu, &data);
        if (data.value)
            o.data = take(data);
    }
    readPidu(pidu, o);
    return o;
}

std::string bytesOf(const std::string& hexText) {
    std::string out;
    int nibble = -1;
    for (char c : hexText) {
        int v = c >= '0' && c <= '9' ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0)
            continue;
        if (nibble < 0) {
            nibble = v;
        } else {
            out.push_back(static_cast<char>(nibble * 16 + v));
            nibble = -1;
        }
    }
    return out;
}

}  // namespace p7test
