#include "qvlutil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <random>
#include <string>
#include <vector>

#include "platfilelock.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

// A service stub over a URI and request headers.
struct Request {
    Request(const char* uri, std::vector<std::pair<const char*, const char*>> headers) {
        std::memset(&stub, 0, sizeof stub);
        stub.version = 1;
        stub.req_uri = uri;
        for (const auto& h : headers) {
            names.push_back(h.first);
            values.push_back(h.second);
        }
        stub.num_headers = static_cast<int>(names.size());
        stub.header_names = names.empty() ? nullptr : names.data();
        stub.header_values = values.empty() ? nullptr : values.data();
    }
    qvl_request_stub stub;
    std::vector<const char*> names;
    std::vector<const char*> values;
};

std::string found(const char* start, int length) {
    return start ? std::string(start, length) : std::string("(none)");
}

}  // namespace

TEST(LevelList, WordsSeparatorsAndErrors) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        int mask;
    } cases[] = {
        {"words in any case", "error|Trace", 0, 9},
        {"all separators", "ERROR, INFORM\r\nwarning|trace", 0, 15},
        {"a tab does not separate", "ERROR\tINFORM", 1, 0},
        {"separators only", " | ", 1, 0},
        {"empty", "", 0, 0},
        {"unknown word after known ones", "ERROR|DEBUG", 1, 0},
        {"a longer word", "ERRORS", 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<char> copy(c.text, c.text + std::strlen(c.text) + 1);
        int mask = -1;
        EXPECT_EQ(c.result, qvlu_parse_log_levels(copy.data(), &mask)) << c.name;
        EXPECT_EQ(c.mask, mask) << c.name;
    }
    int mask = -1;
    EXPECT_EQ(0, qvlu_parse_log_levels(nullptr, &mask));
    EXPECT_EQ(0, mask);
}

TEST(Hex, DigitsAndFourDigitValues) {
    EXPECT_EQ(0, qvlu_hex_value('0'));
    EXPECT_EQ(15, qvlu_hex_value('f'));
    EXPECT_EQ(10, qvlu_hex_value('A'));
    EXPECT_EQ(35, qvlu_hex_value('z'));
    EXPECT_EQ(-1, qvlu_hex_value('-'));
    struct Case {
        const char* text;
        int result;
        unsigned value;
    } cases[] = {{"00e9", 0, 0xE9}, {"FFFFx", 0, 0xFFFF}, {"abc", 1, 0}, {"12G4", 1, 0}};
    for (const Case& c : cases) {
        unsigned value = 0;
        EXPECT_EQ(c.result, qvlu_parse_hex4(c.text, &value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    unsigned value;
    EXPECT_EQ(3, qvlu_parse_hex4(nullptr, &value));
}

TEST(Base64, Decode) {
    struct Case {
        const char* name;
        const char* text;
        int result;
        std::string bytes;
    } cases[] = {
        {"padded", "TWE=", 0, "Ma"},
        {"not a multiple of four", "TWE", 1, ""},
        {"padding in the middle counts", "TW=E", 0, std::string("M`", 2)},
        {"embedded line ends", "TW\r\nE= \t", 0, "Ma"},
        {"two groups", "TWFu TWE=", 0, "ManMa"},
        {"white space only", " \r\n", 1, ""},
        {"a character outside the alphabet", "TW!=", 1, ""},
        {"more padding than a group carries", "T===", 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        unsigned char out[16];
        int length = -1;
        EXPECT_EQ(c.result, qvlu_base64_decode(text.data(), out, &length)) << c.name;
        if (c.result != 0)
            continue;
        ASSERT_EQ(static_cast<int>(c.bytes.size()), length) << c.name;
        EXPECT_EQ(pyxtest::hex(c.bytes), pyxtest::hex(out, length)) << c.name;
    }
    char text[] = "QQ==";
    unsigned char out[4];
    int length;
    EXPECT_EQ(0, qvlu_base64_decode(text, out, &length));
    EXPECT_EQ(0, out[3]) << "a NUL follows the last group";
    EXPECT_EQ(1, qvlu_base64_decode(nullptr, out, &length));
}

// The encoder speaks standard Base64: the same text as coreutils.
TEST(Base64, EncodeMatchesCoreutilsAndDecodesBack) {
    pyxtest::TempDir dir;
    std::mt19937 random(20240611);
    std::vector<size_t> lengths = {0, 1, 2, 3, 4, 5, 57, 58, 59, 60, 255, 1000};
    for (int i = 0; i < 20; ++i) lengths.push_back(random() % 300);
    for (size_t n : lengths) {
        std::string data(n, '\0');
        for (char& ch : data) ch = static_cast<char>(random());
        pyxtest::write_file(dir.file("in"), data);
        std::string expected;
        ASSERT_EQ(0, pyxtest::run("base64 -w0 '" + dir.file("in") + "'", &expected));

        std::vector<char> out(4 * ((n + 2) / 3) + 1, '\0');
        int out_length = -1;
        ASSERT_EQ(0, qvlu_base64_encode(reinterpret_cast<const unsigned char*>(data.data()),
                                        out.data(), static_cast<int>(n), &out_length));
        std::string encoded(out.data(), out_length);
        ASSERT_EQ(expected, encoded) << "length " << n << ": " << pyxtest::hex(data);

        if (n == 0)
            continue;
        std::vector<unsigned char> back(encoded.size() + 1);
        int back_length = -1;
        ASSERT_EQ(0, qvlu_base64_decode(&encoded[0], back.data(), &back_length));
        EXPECT_EQ(pyxtest::hex(data), pyxtest::hex(back.data(), back_length)) << "length " << n;
    }
    int out_length;
    char out[4];
    EXPECT_EQ(1, qvlu_base64_encode(nullptr, out, 1, &out_length));
}

TEST(SessionId, CookiesThenTheUrlParameter) {
    struct Case {
        const char* name;
        const char* uri;
        std::vector<std::pair<const char*, const char*>> headers;
        const char* cookie;
        int result;
        const char* expected;
    } cases[] = {
        {"the last match in the header counts",
         "/app",
         {{"Cookie", "a=1; sesessionid=X1,sesessionid=Y2"}},
         "sesessionid",
         0,
         "Y2"},
        {"a longer cookie name does not match",
         "/app;jsessionid=Q;x=1",
         {{"Cookie", "mysesessionid=Z"}},
         "sesessionid",
         0,
         "Q"},
        {"the header name in any case",
         "/app",
         {{"COOKIE", "sesessionid=abc; b=2"}},
         "sesessionid",
         0,
         "abc"},
        {"the first header that matches decides",
         "/app",
         {{"Accept", "sesessionid=no"},
          {"cookie", "x=1"},
          {"Cookie", "sesessionid=first"},
          {"Cookie", "sesessionid=second"}},
         "sesessionid",
         0,
         "first"},
        {"a name without = is no match",
         "/app;jsessionid=U",
         {{"Cookie", "sesessionid; y=2"}},
         "sesessionid",
         0,
         "U"},
        {"the URL parameter runs to the end", "/a;jsessionid=END", {}, "sesessionid", 0, "END"},
        {"a URL parameter needs its ;", "/a?jsessionid=1", {}, "sesessionid", 1, "(none)"},
        {"an empty name gives no value", "/app", {{"Cookie", "=1"}}, "", 0, "(none)"},
    };
    for (const Case& c : cases) {
        Request r(c.uri, c.headers);
        const char* start = nullptr;
        int length = -1;
        EXPECT_EQ(c.result, qvlu_locate_clone_id_in_session_state(&r.stub, c.cookie, &start,
                                                                  &length, nullptr))
            << c.name;
        if (c.result == 0) {
            EXPECT_EQ(c.expected, found(start, length)) << c.name;
        }
    }
}

TEST(SessionId, LookupsWithoutTheirInputs) {
    Request r("/app;jsessionid=Q", {});
    const char* start = nullptr;
    int length = 0;
    EXPECT_EQ(3, qvlu_find_cookie_value(&r.stub, "x", &start, &length)) << "no header arrays";
    EXPECT_EQ(0, qvlu_find_url_param(&r.stub, "jsessionid", &start, &length));
    EXPECT_EQ("Q", found(start, length));
    r.stub.req_uri = nullptr;
    EXPECT_EQ(3, qvlu_find_url_param(&r.stub, "jsessionid", &start, &length));

    Capture log(15);
    EXPECT_EQ(3, qvlu_locate_clone_id_in_session_state(nullptr, "x", &start, &length, log.sink()));
    ASSERT_EQ(1u, log.records().size());
    EXPECT_EQ(9, log.records()[0].first);
    EXPECT_EQ("Error : in qvlu_locate_clone_id_in_session_state, bad input\n", log.text());
}

TEST(Environment, AppendsWithThePathSeparator) {
    const char* name = "QVL_TEST_APPEND_VARIABLE";
    unsetenv(name);
    EXPECT_EQ(0, qvlu_append_env(name, "/first"));
    EXPECT_STREQ("/first", getenv(name));
    EXPECT_EQ(0, qvlu_append_env(name, "/second dir"));
    EXPECT_STREQ("/first:/second dir", getenv(name));

    std::string path = getenv("PATH") ? getenv("PATH") : "";
    EXPECT_EQ(0, qvlu_append_path_env("/opt/jvm/lib"));
    EXPECT_EQ(path + ":/opt/jvm/lib", getenv("PATH"));
    setenv("PATH", path.c_str(), 1);
}

TEST(Library, LoadsByPathAndFindsExports) {
    std::string lib = pyxtest::bin_dir() + "/platformtestlib.dll";
    char error[32] = "stale";
    void* handle = nullptr;
    ASSERT_EQ(0, qvlu_load_library(error, sizeof error, lib.c_str(), &handle));
    EXPECT_STREQ("", error);
    void* function = nullptr;
    EXPECT_EQ(0, qvlu_get_proc(handle, 0, "platform_testlib_answer", &function));
    ASSERT_NE(nullptr, function);
    EXPECT_EQ(42, reinterpret_cast<int (*)()>(function)());
    EXPECT_EQ(127, qvlu_get_proc(handle, 0, "sei_create_se_interface", &function));
    EXPECT_EQ(nullptr, function);

    std::string missing = pyxtest::bin_dir() + "/iioplink.dll";
    EXPECT_EQ(126, qvlu_load_library(error, sizeof error, missing.c_str(), &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_STREQ("", error);
}

TEST(FileLock, TheFirstByteIsHeldAgainstOtherOpens) {
    pyxtest::TempDir dir;
    std::string path = dir.file("locked");
    pyxtest::write_file(path, "data");
    int fd = open(path.c_str(), O_RDWR);
    int other = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_GE(other, 0);
    Capture log(15);
    EXPECT_EQ(0, qvlu_lock_file(fd, log.sink()));
    EXPECT_EQ(EAGAIN, pyxplat::lock_range(other, 0, 1, true, false));
    EXPECT_EQ(0, pyxplat::lock_range(other, 1, 1, true, false)) << "only the first byte";
    pyxplat::unlock_range(other, 1, 1);
    EXPECT_EQ(0, qvlu_unlock_file(fd, log.sink()));
    EXPECT_EQ(0, pyxplat::lock_range(other, 0, 1, true, false));
    pyxplat::unlock_range(other, 0, 1);
    EXPECT_EQ("", log.text());
    close(other);
    close(fd);

    EXPECT_EQ(1, qvlu_lock_file(-1, log.sink()));
    EXPECT_EQ(1, qvlu_unlock_file(-1, log.sink()));
    std::string bad = "Error locking file. Error is " + std::to_string(EBADF);
    EXPECT_EQ(bad + bad, log.text());
    EXPECT_EQ(9, log.records()[0].first);
}

// A byte held through another descriptor of the file fails the lock at once.
TEST(FileLock, AHeldByteFailsAtOnce) {
    pyxtest::TempDir dir;
    std::string path = dir.file("held");
    pyxtest::write_file(path, "data");
    int holder = open(path.c_str(), O_RDWR);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, pyxplat::lock_range(holder, 0, 1, true, false));
    Capture log(15);
    auto locked = std::async(std::launch::async, [&] { return qvlu_lock_file(fd, log.sink()); });
    ASSERT_EQ(std::future_status::ready, locked.wait_for(std::chrono::seconds(30)))
        << "waited for the byte";
    EXPECT_EQ(1, locked.get());
    EXPECT_EQ("Error locking file. Error is " + std::to_string(EAGAIN), log.text());
    EXPECT_EQ(9, log.records()[0].first);
    pyxplat::unlock_range(holder, 0, 1);
    EXPECT_EQ(0, qvlu_lock_file(fd, log.sink())) << "free again";
    EXPECT_EQ(0, qvlu_unlock_file(fd, log.sink()));
    close(fd);
    close(holder);
}
