// The SSL engine's C API from arbitrary bytes. First byte even: the rest is
// a program of calls, one operation byte each followed by its operands
// (handle choice, attribute id, values, lengths), over a few environments
// and sockets, closed ones kept as stale handles. First byte odd: the rest
// is a certificate for the element conversion behind get_cert_info. Every
// answer must be one the function documents; texts read back as set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "certinfo.h"
#include "pyxtlsapi.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool among(int rc, std::initializer_list<int> codes) {
    for (int c : codes)
        if (rc == c)
            return true;
    return false;
}

// Every code the header documents.
bool documented(int rc) {
    return among(rc, {0,   1,   2,   3,   4,   5,   6,   7,   9,   10,  101, 201, 202,
                      203, 401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 413,
                      414, 415, 416, 417, 418, 419, 420, 421, 422, 423, 424, 425, 426,
                      427, 501, 502, 601, 602, 701, 702, 703, 704, 705});
}

bool knownElement(int id) {
    return (id >= 600 && id <= 602) || (id >= 610 && id <= 619) || (id >= 650 && id <= 659);
}

void checkElements(const pyx_cert_info_element* elements, int count) {
    check(count >= 0 && (count == 0 || elements));
    int last = 0;
    for (int i = 0; i < count; ++i) {
        const pyx_cert_info_element& e = elements[i];
        check(knownElement(e.id) && e.id >= last && e.value && e.length >= 0);
        last = e.id;
        volatile char sink = 0;
        for (int k = 0; k < e.length; ++k)
            sink = sink ^ e.value[k];
        bool der = e.id == PYX_CERT_BODY_DER || e.id == PYX_CERT_DN_DER ||
                   e.id == PYX_CERT_IDN_DER;
        if (!der)
            check(e.value[e.length] == '\0');
    }
}

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::int32_t word() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return static_cast<std::int32_t>(v);
    }
    std::string bytes(std::size_t n) {
        n = std::min(n, m_size - m_at);
        std::string s(reinterpret_cast<const char*>(m_data + m_at), n);
        m_at += n;
        return s;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

const int kIds[] = {200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211,
                    212, 213, 300, 301, 302, 401, 402, 403, 404, 406, 700, 701};
const int kEnumValues[] = {500, 503, 505, 506, 507, 508, 509, 510,
                           511, 512, 513, 514, 515, 516, 517};

class Program {
public:
    ~Program() {
        for (pyx_soc_handle& s : m_socs)
            if (s)
                check(pyx_secure_soc_close(&s) == 0);
        for (pyx_env_handle& e : m_envs)
            if (e)
                check(pyx_environment_close(&e) == 0);
    }

    void run(Reader& in) {
        for (int steps = 0; in.more() && steps < 256; ++steps)
            step(in);
    }

private:
    static constexpr int kSlots = 3;

    std::uint32_t handle(Reader& in) {
        std::uint8_t b = in.byte();
        switch (b % 6) {
        case 0: return m_envs[(b / 6) % kSlots];
        case 1: return m_socs[(b / 6) % kSlots];
        case 2: return m_stale.empty() ? 0 : m_stale[(b / 6) % m_stale.size()];
        case 3: return 0;
        case 4: return static_cast<std::uint32_t>(in.word());
        default: {
            // A live handle of the other generation.
            std::uint32_t h = m_envs[(b / 6) % kSlots];
            return h ? h + (1u << 20) : 0;
        }
        }
    }

    int id(Reader& in) {
        std::uint8_t b = in.byte();
        return b < 240 ? kIds[b % (sizeof kIds / sizeof kIds[0])] : in.word();
    }

    int enumValue(Reader& in) {
        std::uint8_t b = in.byte();
        return b < 240 ? kEnumValues[b % (sizeof kEnumValues / sizeof kEnumValues[0])] : in.word();
    }

    void retire(std::uint32_t h) {
        if (m_stale.size() < 16)
            m_stale.push_back(h);
        for (auto it = m_texts.begin(); it != m_texts.end();)
            it = it->first.first == h ? m_texts.erase(it) : std::next(it);
    }

    void step(Reader& in) {
        std::uint8_t op = in.byte();
        switch (op % 14) {
        case 0: {
            pyx_env_handle& slot = m_envs[(op / 14) % kSlots];
            if (slot)
                return;
            int rc = pyx_environment_open(&slot);
            check(among(rc, {0, 4, 101}) && (rc == 0) == (slot != 0));
            return;
        }
        case 1: {
            pyx_env_handle h = handle(in);
            pyx_env_handle copy = h;
            int rc = pyx_environment_close(&copy);
            check(among(rc, {0, 1}));
            if (rc == 0) {
                check(copy == 0);
                for (pyx_env_handle& e : m_envs)
                    if (e == h)
                        e = 0;
                retire(h);
            }
            return;
        }
        case 2: {
            pyx_soc_handle& slot = m_socs[(op / 14) % kSlots];
            if (slot)
                return;
            pyx_env_handle env = handle(in);
            int rc = pyx_secure_soc_open(env, &slot);
            check(among(rc, {0, 1, 4}) && (rc == 0) == (slot != 0));
            if (rc == 0) {
                // The socket starts with its environment's label and lists.
                for (int t : {203, 205, 206}) {
                    auto it = m_texts.find({env, t});
                    if (it != m_texts.end())
                        m_texts[{slot, t}] = it->second;
                }
            }
            return;
        }
        case 3: {
            pyx_soc_handle h = handle(in);
            pyx_soc_handle copy = h;
            int rc = pyx_secure_soc_close(&copy);
            check(among(rc, {0, 1}));
            if (rc == 0) {
                check(copy == 0);
                for (pyx_soc_handle& s : m_socs)
                    if (s == h)
                        s = 0;
                retire(h);
            }
            return;
        }
        case 4: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            std::uint8_t form = in.byte();
            std::string text = in.bytes(in.byte() % 40);
            // Key files and stash files only ever name what cannot exist.
            if (attribute == 201 || attribute == 204)
                text = "/nonexistent-tls-fuzz/" + text;
            int length = form % 4 == 0   ? 0
                         : form % 4 == 1 ? static_cast<int>(text.size())
                         : form % 4 == 2 ? -1 - form / 4
                                         : static_cast<int>(text.size()) / 2;
            bool null = form >= 0xF0;
            int rc = pyx_attribute_set_buffer(h, attribute, null ? nullptr : text.c_str(), length);
            check(among(rc, {0, 1, 5, 701, 702}));
            check(length >= 0 || rc != 0);
            if (rc == 0 && attribute != 202) {
                std::size_t n = length == 0 ? std::strlen(text.c_str())
                                            : static_cast<std::size_t>(length);
                m_texts[{h, attribute}] = null ? std::string() : text.substr(0, n);
            }
            return;
        }
        case 5: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            const char* text = nullptr;
            int length = -1;
            int rc = pyx_attribute_get_buffer(h, attribute, &text, &length);
            check(among(rc, {0, 1, 5, 701}));
            check(attribute != 202 || rc != 0);
            if (rc == 0) {
                check(text && length >= 0 && text[length] == '\0');
                auto it = m_texts.find({h, attribute});
                if (it != m_texts.end())
                    check(it->second == std::string(text, length));
            }
            return;
        }
        case 6: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            std::uint8_t b = in.byte();
            int value = b < 200 ? b * 500 - 1000 : in.word();
            check(among(pyx_attribute_set_numeric_value(h, attribute, value),
                        {0, 1, 5, 701, 705}));
            return;
        }
        case 7: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            check(among(pyx_attribute_set_enum(h, attribute, enumValue(in)), {0, 1, 5, 701, 703}));
            return;
        }
        case 8: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            int value = -7;
            int rc = pyx_attribute_get_enum(h, attribute, &value);
            check(among(rc, {0, 1, 5, 701}));
            check(rc == 0 ? value >= 500 && value <= 517 : value == 500);
            return;
        }
        case 9: {
            std::uint32_t h = handle(in);
            int attribute = id(in);
            pyx_cert_info_element* elements = nullptr;
            int count = -1;
            int rc = pyx_attribute_get_cert_info(h, attribute, &elements, &count);
            check(among(rc, {0, 1, 5, 7, 10, 701}));
            if (rc == 0)
                checkElements(elements, count);
            else
                check(!elements && count == 0);
            return;
        }
        case 10: {
            // Without a key database that exists, init never succeeds here.
            int rc = pyx_environment_init(handle(in));
            check(among(rc, {1, 3, 4, 5, 201, 202, 426}));
            return;
        }
        case 11: {
            std::uint32_t h = handle(in);
            char buffer[64] = {};
            int size = static_cast<int>(in.byte() % 80) - 8;
            if (size > static_cast<int>(sizeof buffer))
                size = sizeof buffer;
            int length = -1;
            int rc = op % 3 == 0   ? pyx_secure_soc_init(h)
                     : op % 3 == 1 ? pyx_secure_soc_read(h, buffer, size, &length)
                                   : pyx_secure_soc_write(h, buffer, size, &length);
            // Sockets of environments that were never initialised.
            check(documented(rc) && rc != 0);
            return;
        }
        case 12: {
            int level = static_cast<int>(in.byte() % 6) - 1;
            pyx_cipher_info info;
            std::memset(&info, 0x5A, sizeof info);
            int rc = vrel_get_cipher_info(level, &info, nullptr);
            if (level == 1 || level == 2)
                check(rc == 0 && info.flags == 2 &&
                      std::strlen(info.v3_cipher_specs) < sizeof info.v3_cipher_specs &&
                      std::strlen(info.v2_cipher_specs) < sizeof info.v2_cipher_specs);
            else
                check(rc == -28);
            return;
        }
        default: {
            std::uint8_t b = in.byte();
            int code = b < 200 ? b * 4 : in.word();
            const char* text = pyx_strerror(code);
            check(text && (std::strcmp(text, "Error value unknown") == 0 ||
                           std::strstr(text, " - ") != nullptr));
            return;
        }
        }
    }

    pyx_env_handle m_envs[kSlots] = {};
    pyx_soc_handle m_socs[kSlots] = {};
    std::vector<std::uint32_t> m_stale;
    // What each handle's text attributes were last set to.
    std::map<std::pair<std::uint32_t, int>, std::string> m_texts;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The environment's defaults only, whatever the fuzzing shell exports.
    for (const char* name :
         {"PYX_KEYRING_FILE", "PYX_KEYRING_LABEL", "PYX_KEYRING_STASH_FILE", "PYX_V2_CIPHER_SPECS",
          "PYX_V3_CIPHER_SPECS", "PYX_V2_SESSION_TIMEOUT", "PYX_V3_SESSION_TIMEOUT",
          "PYX_CLIENT_AUTH_TYPE", "PYX_SESSION_TYPE", "PYX_CIPHER_V2", "PYX_CIPHER_V3",
          "PYX_CIPHER_TLSV1", "PYXTRACE_FILE", "PYXTRACE_COMPONENTS", "PYXTRACE_EVENTS",
          "VREL_USING_NON_BLOCKING_SOCKET"})
        unsetenv(name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    if (data[0] % 2 == 1) {
        std::vector<unsigned char> der(data + 1, data + size);
        TLSCertInfo info;
        int rc = info.build(der.data(), der.size());
        check(among(rc, {0, 10}));
        if (rc == 0)
            checkElements(info.elements(), info.count());
        else
            check(info.count() == 0);
        return 0;
    }
    Reader in(data + 1, size - 1);
    Program program;
    program.run(in);
    return 0;
}
