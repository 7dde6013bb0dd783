// Reads and writes through the engine, and the connection record, with the
// engine's functions replaced by the test's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "coreshim.h"
#include "modsecure.h"
#include "sslconninfo.h"
#include "sslinit.h"

namespace {

int g_rc = 0;
int g_length = 0;
std::vector<pyx_cert_info_element> g_unused;
std::string g_session = "c2Vzc2lvbg==";
int g_session_rc = 0, g_enum_rc = 0, g_enum_value = PYX_SESSION_ID_NEW_TRUE, g_text_rc = 0;

int fake_read(pyx_soc_handle, char*, int, int* length) {
    *length = g_rc == 0 ? g_length : 0;
    return g_rc;
}
int fake_write(pyx_soc_handle, const char*, int, int* length) {
    *length = g_rc == 0 ? g_length : 0;
    return g_rc;
}
int fake_get_buffer(uint32_t, int id, const char** text, int* length) {
    static const char protocol[] = "TLSV1", cipher[] = "02";
    *text = nullptr;
    *length = 0;
    if (id == PYX_SESSION_ID) {
        if (g_session_rc)
            return g_session_rc;
        *text = g_session.c_str();
        *length = static_cast<int>(g_session.size());
        return 0;
    }
    if (g_text_rc)
        return g_text_rc;
    *text = id == PYX_CONNECTION_PROTOCOL ? protocol : cipher;
    *length = 5 - 3 * (id != PYX_CONNECTION_PROTOCOL);
    return 0;
}
int fake_get_enum(uint32_t, int, int* value) {
    *value = PYX_ENUM_UNDEFINED;
    if (g_enum_rc)
        return g_enum_rc;
    *value = g_enum_value;
    return 0;
}
const char* fake_strerror(int) {
    return "some error";
}

struct IoTest : ::testing::Test {
    void SetUp() override {
        p = ap_make_sub_pool(nullptr);
        sslshim::log_lines().clear();
        server = std::make_unique<sslshim::FakeServer>(p, "ssl.test");
        buff = std::make_unique<BUFF>();
        conn.pool = p;
        conn.server = &server->rec;
        conn.client = buff.get();
        buff->ssl_in.connection = &conn;
        buff->ssl_in.server = &server->rec;
        buff->ssl_in.handle = 1234;
        buff->ssl_out = buff->ssl_in;
        ssl_pyx = ssl_pyx_functions{};
        ssl_pyx.secure_soc_read = fake_read;
        ssl_pyx.secure_soc_write = fake_write;
        ssl_pyx.attribute_get_buffer = fake_get_buffer;
        ssl_pyx.attribute_get_enum = fake_get_enum;
        ssl_pyx.strerror = fake_strerror;
        g_rc = 0;
        g_session_rc = g_enum_rc = g_text_rc = 0;
        g_enum_value = PYX_SESSION_ID_NEW_TRUE;
    }
    void TearDown() override {
        ssl_pyx = ssl_pyx_functions{};
        ssl_trace = 0;
        ap_destroy_pool(p);
    }
    pool* p = nullptr;
    std::unique_ptr<sslshim::FakeServer> server;
    std::unique_ptr<BUFF> buff;
    conn_rec conn{};
};

TEST_F(IoTest, FailuresByCode) {
    struct Case {
        int rc;
        int err;
        const char* read_log;  // "<level> <text>", %B for the buffer; empty: none
    } cases[] = {
        {1, ENOTSOCK, "3 mod_orvo_ssl: Read failed with invalid handle [1234]"},
        {2, EIO, "3 mod_orvo_ssl: Read failed, the Pyxit library is not available."},
        {3, EIO, "3 mod_orvo_ssl: Read failed, internal error."},
        {4, ENOMEM, "3 mod_orvo_ssl: Read failed, insufficient storage."},
        {5, EIO, "3 mod_orvo_ssl: Read failed, SSL handle [1234] is in an invalid state."},
        {9, EIO, "3 mod_orvo_ssl: Read failed, cryptography error."},
        {10, EIO, "6 mod_orvo_ssl: Read failed, Error validating ASN fields in certificate."},
        {501, EMSGSIZE,
         "3 mod_orvo_ssl: Read failed with invalid buffer size. Buffer [%B], size [16]"},
        {502, EAGAIN, ""},
        {406, EIO, "6 mod_orvo_ssl: Read failed, RC [406]"},
        {6, EIO, "6 mod_orvo_ssl: Read failed, RC [6]"},
    };
    char buf[16];
    std::string address = std::to_string(static_cast<int>(reinterpret_cast<std::uintptr_t>(buf)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rc);
        g_rc = c.rc;
        std::string expected = c.read_log;
        size_t at = expected.find("%B");
        if (at != std::string::npos)
            expected.replace(at, 2, address);
        std::string expected_write = expected;
        at = expected_write.find("Read");
        if (at != std::string::npos)
            expected_write.replace(at, 4, "write");
        if (!expected.empty()) {
            expected += "\n";
            expected_write += "\n";
        }

        sslshim::log_lines().clear();
        errno = 0;
        EXPECT_EQ(-1, ssl_read(&buff->ssl_in, buf, sizeof buf));
        EXPECT_EQ(c.err, errno);
        EXPECT_EQ(expected, sslshim::log_text());
        for (const auto& l : sslshim::log_lines()) EXPECT_EQ(&server->rec, l.server);

        sslshim::log_lines().clear();
        errno = 0;
        EXPECT_EQ(-1, ssl_write(&buff->ssl_out, buf, sizeof buf));
        EXPECT_EQ(c.err, errno);
        EXPECT_EQ(expected_write, sslshim::log_text());
    }
}

TEST_F(IoTest, SuccessAndTrace) {
    char buf[64];
    g_length = 17;
    EXPECT_EQ(17, ssl_read(&buff->ssl_in, buf, sizeof buf));
    EXPECT_EQ(17, ssl_write(&buff->ssl_out, buf, sizeof buf));
    EXPECT_EQ("", sslshim::log_text());
    ssl_trace = 1;
    EXPECT_EQ(17, ssl_read(&buff->ssl_in, buf, sizeof buf));
    EXPECT_EQ(17, ssl_write(&buff->ssl_out, buf, sizeof buf));
    g_rc = 502;
    EXPECT_EQ(-1, ssl_read(&buff->ssl_in, buf, sizeof buf));
    g_rc = 4;
    EXPECT_EQ(-1, ssl_write(&buff->ssl_out, buf, sizeof buf));
    EXPECT_EQ(
        "7 mod_orvo_ssl: Read complete, RC [17], SSL Connection [1234]\n"
        "7 mod_orvo_ssl: Write complete, RC [17], SSL Connection [1234]\n"
        "7 mod_orvo_ssl: Read complete, RC [-1], SSL Connection [1234]\n"
        "3 mod_orvo_ssl: write failed, insufficient storage.\n"
        "7 mod_orvo_ssl: Write complete, RC [-1], SSL Connection [1234]\n",
        sslshim::log_text());
}

pyx_cert_info_element el(int id, const char* value) {
    return {id, value, static_cast<int>(std::strlen(value))};
}

TEST_F(IoTest, RecordFromElements) {
    const char body[] = "TUlJQg==";
    std::vector<pyx_cert_info_element> elements = {
        el(PYX_CERT_BODY_DER, "\x30\x82"),
        el(PYX_CERT_BODY_BASE64, body),
        el(PYX_CERT_SERIALNUM, "01:02"),
        el(PYX_CERT_CN, "Alice"),
        el(PYX_CERT_L, "Town"),
        el(PYX_CERT_ST, "State"),
        el(PYX_CERT_C, "GB"),
        el(PYX_CERT_O, "ORVO"),
        el(PYX_CERT_OU, "Unit"),
        el(PYX_CERT_DN, "CN=Alice,O=ORVO"),
        el(PYX_CERT_DN_DER, "\x30"),
        el(PYX_CERT_EMAIL, "a@x.test"),
        el(PYX_CERT_ICN, "Root %s %n"),
        el(PYX_CERT_IL, "ITown"),
        el(PYX_CERT_IST, "IState"),
        el(PYX_CERT_IC, "US"),
        el(PYX_CERT_IO, "IOrg"),
        el(PYX_CERT_IOU, "IUnit"),
        el(PYX_CERT_IDN, "CN=Root"),
        el(PYX_CERT_IDN_DER, "\x30"),
        el(PYX_CERT_IPC, "99999"),
        el(PYX_CERT_IEMAIL, "root@x.test"),
        el(PYX_CERT_CN, "Alice Again"),
        el(699, "ignored"),
    };
    ssl_conn_info* info =
        ssl_conn_build(&conn, elements.data(), static_cast<int>(elements.size()), 7);
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(info, ap_bget_ssl_conn_info(buff.get()));
    EXPECT_EQ(
        "6 Session ID: c2Vzc2lvbg==\n"
        "6 New Session ID: 1\n"
        "6 Cert Body: TUlJQg==\n"
        "6 Cert Body Len: 8\n"
        "6 Serial Number: 01:02\n"
        "6 Common Name: Alice\n"
        "6 Locality: Town\n"
        "6 State or Province: State\n"
        "6 Country: GB\n"
        "6 Organization: ORVO\n"
        "6 Organization Unit: Unit\n"
        "6 Distinguished name CN=Alice,O=ORVO\n"
        "6 Email: a@x.test\n"
        "6 Issuer's Common Name: Root %s %n\n"
        "6 Issuer's Locality: ITown\n"
        "6 Issuer's State or Province: IState\n"
        "6 Issuer's Country: US\n"
        "6 Issuer's Organization: IOrg\n"
        "6 Issuer's Organization Unit: IUnit\n"
        "6 Issuer's Distinguished Name: CN=Root\n"
        "6 Issuer's Postal Code: 99999\n"
        "6 Issuer's Email: root@x.test\n"
        "6 Common Name: Alice Again\n",
        sslshim::log_text());
    struct Field {
        const char* name;
        const char* value;
        const char* expected;
    } fields[] = {
        {"cn", ssl_conn_subject_cn(info), "Alice Again"},
        {"dn", ssl_conn_subject_dn(info), "CN=Alice,O=ORVO"},
        {"o", ssl_conn_subject_o(info), "ORVO"},
        {"ou", ssl_conn_subject_ou(info), "Unit"},
        {"l", ssl_conn_subject_l(info), "Town"},
        {"st", ssl_conn_subject_st(info), "State"},
        {"c", ssl_conn_subject_c(info), "GB"},
        {"pc", ssl_conn_subject_pc(info), nullptr},
        {"email", ssl_conn_subject_email(info), "a@x.test"},
        {"idn", ssl_conn_issuer_dn(info), "CN=Root"},
        {"icn", ssl_conn_issuer_cn(info), "Root %s %n"},
        {"io", ssl_conn_issuer_o(info), "IOrg"},
        {"iou", ssl_conn_issuer_ou(info), "IUnit"},
        {"il", ssl_conn_issuer_l(info), "ITown"},
        {"ist", ssl_conn_issuer_st(info), "IState"},
        {"ic", ssl_conn_issuer_c(info), "US"},
        {"ipc", ssl_conn_issuer_pc(info), "99999"},
        {"iemail", ssl_conn_issuer_email(info), "root@x.test"},
        {"body", ssl_conn_cert_body(info), "TUlJQg=="},
        {"serial", ssl_conn_serial(info), "01:02"},
        {"session", ssl_conn_session_id(info), "c2Vzc2lvbg=="},
        {"new", ssl_conn_new_session_text(info), "TRUE"},
        {"protocol", ssl_conn_protocol(info), nullptr},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::string(f.expected ? f.expected : "(absent)"),
                  f.value ? f.value : "(absent)");
    }
    EXPECT_EQ(8, ssl_conn_cert_body_len(info));
    EXPECT_EQ(1, ssl_conn_cert_present(info));
    EXPECT_EQ(1, ssl_conn_new_session(info));
    ssl_conn_set_protocol(&conn, info, 7);
    ssl_conn_set_cipher(&conn, info, 7);
    EXPECT_STREQ("TLSV1", ssl_conn_protocol(info));
    EXPECT_STREQ("02", ssl_conn_cipher(info));
    EXPECT_EQ(0, ssl_conn_cipher_read(info));
    ssl_conn_set_cipher_read(info);
    EXPECT_EQ(1, ssl_conn_cipher_read(info));
}

TEST_F(IoTest, RecordWithoutCertificate) {
    for (int count : {0, -1}) {
        sslshim::log_lines().clear();
        ssl_conn_info* info = ssl_conn_build(&conn, nullptr, count, 7);
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(0, ssl_conn_cert_present(info));
        EXPECT_EQ(nullptr, ssl_conn_session_id(info));
        EXPECT_EQ(nullptr, ssl_conn_subject_cn(info));
        EXPECT_STREQ("FALSE", ssl_conn_new_session_text(info));
        EXPECT_EQ("", sslshim::log_text());
    }
    EXPECT_EQ(nullptr, ssl_conn_subject_cn(nullptr));
    EXPECT_STREQ("FALSE", ssl_conn_new_session_text(nullptr));
}

TEST_F(IoTest, RecordReadFailures) {
    // The session's attributes failing: table A, the fields left absent.
    g_session_rc = PYX_INVALID_STATE;
    g_enum_rc = PYX_ATTRIBUTE_INVALID_ID;
    g_enum_value = PYX_SESSION_ID_NEW_FALSE;
    pyx_cert_info_element e = el(PYX_CERT_CN, "Bob");
    ssl_conn_info* info = ssl_conn_build(&conn, &e, 1, 7);
    ASSERT_NE(nullptr, info);
    g_text_rc = 1;
    ssl_conn_set_protocol(&conn, info, 7);
    ssl_conn_set_cipher(&conn, info, 7);
    EXPECT_EQ(nullptr, ssl_conn_session_id(info));
    EXPECT_EQ(nullptr, ssl_conn_protocol(info));
    EXPECT_EQ(nullptr, ssl_conn_cipher(info));
    EXPECT_EQ(
        "3 mod_orvo_ssl: SSL Handshake Failed, PYX handle is in an invalid state for operation.\n"
        "3 mod_orvo_ssl: SSL Handshake Failed, The function call, ,  has an invalid ID\n"
        "6 New Session ID: 0\n"
        "6 Common Name: Bob\n"
        "2 mod_orvo_ssl: SSL Handshake Failed, Internal error - Bad handle\n"
        "2 mod_orvo_ssl: SSL Handshake Failed, Internal error - Bad handle\n",
        sslshim::log_text());

    g_session_rc = g_enum_rc = 0;
    g_enum_value = PYX_SESSION_ID_NEW_FALSE;
    info = ssl_conn_build(&conn, &e, 1, 7);
    EXPECT_STREQ("FALSE", ssl_conn_new_session_text(info));
}

}  // namespace
