// pyx_environment_init over a key database whose writer was killed in the
// middle of a change: the read-only open puts the file back as it was
// before that change and the environment starts.
#include "pyxtlsapi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "testsupport.h"
#include "tlsapi.h"
#include "tlsenvironment.h"
#include "tlskeystore.h"

namespace {

std::string word(std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An undo journal as the store writes it: the file's length, then the old
// bytes of one region with their check word.
std::string journal(std::uint32_t length, std::uint32_t offset, const std::string& old) {
    std::string out = "PYXJ" + word(length);
    if (old.empty())
        return out;
    std::string record = word(offset) + word(static_cast<std::uint32_t>(old.size())) + old;
    std::uint32_t h = 2166136261u;
    for (unsigned char c : record) {
        h ^= c;
        h *= 16777619u;
    }
    return out + record + word(h);
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(TLSCrashedKeyDB, TheEnvironmentStartsOverTheFilesOfAKilledWriter) {
    pyxtest::TempDir dir;
    ASSERT_EQ(0, pyxtest::run("cd " + dir.path() +
                              " && (openssl req -x509 -newkey rsa:1024 -nodes -keyout k.pem "
                              "-out c.pem -days 30 -subj '/CN=Crashed Writer' && " +
                              pyxtest::bin_dir() +
                              "/kdbmake keys.kdb Kdb-pw1234-Secret server:c.pem:k.pem:d) "
                              ">/dev/null 2>&1"));
    const std::string kdb = dir.file("keys.kdb");
    const std::string committed = pyxtest::read_file(kdb);
    ASSERT_GT(committed.size(), 80u);
    const std::uint32_t size = static_cast<std::uint32_t>(committed.size());
    std::string relabelled = committed;
    relabelled.replace(24, 7, "changed");
    struct Case {
        const char* name;
        std::string file;     // as the writer left it
        std::string journal;  // its journal
    };
    const Case cases[] = {
        {"killed after appending a slot", committed + std::string(5000, '\x01'),
         journal(size, 0, "")},
        {"killed while writing the header", relabelled, journal(size, 0, committed.substr(0, 80))},
    };
    for (const Case& c : cases) {
        pyxtest::write_file(kdb, c.file);
        pyxtest::write_file(kdb + ".jnl", c.journal);
        pyx_env_handle env = 0;
        ASSERT_EQ(pyx_environment_open(&env), 0);
        ASSERT_EQ(pyx_attribute_set_buffer(env, 201, kdb.c_str(), 0), 0);
        ASSERT_EQ(pyx_attribute_set_buffer(env, 202, "Kdb-pw1234-Secret", 0), 0);
        EXPECT_EQ(pyx_environment_init(env), 0) << c.name;
        auto object = std::static_pointer_cast<TLSEnvironment>(
            tlsapi::handles().find(env, TLSHandleObject::Kind::Environment));
        ASSERT_NE(object->keyStore(), nullptr) << c.name;
        EXPECT_EQ(object->keyStore()->ownKey().label, "server") << c.name;
        object.reset();
        pyx_environment_close(&env);
        EXPECT_EQ(committed, pyxtest::read_file(kdb)) << c.name;
        EXPECT_FALSE(exists(kdb + ".jnl")) << c.name;
    }
}

}  // namespace
