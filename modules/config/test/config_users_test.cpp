// The user, digest and group pages: rows shown from the files, files
// rewritten from posted rows, hashes the peers accept, renames carried into
// Require lines and group files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "adminmod.h"
#include "configtest.h"
#include "httpcore_harness.h"

namespace {

const char* kUserFile = "users";

struct UsersPage : AdminSession {
    ac_state st{};
    ac_obj* root = nullptr;

    UsersPage() {
        write("httpd.conf", "ServerRoot " + dir.path() + "\n");
        st.cont = ap_pstrdup(req.p, "&");
        st.root = ap_pstrdup(req.p, "probe");
        root = build();
    }
    void post(const std::string& args) {
        r->args = ap_pstrdup(req.p, args.c_str());
        r->method_number = M_POST;
    }
    std::string show(const char* field) {
        adminshim::fake_response().body.clear();
        int rc = ac_display_field(r, root, ac_find_form_field(field), &st);
        std::string out = adminshim::fake_response().body;
        return rc == 0 ? out : "rc " + std::to_string(rc);
    }
    int save(const char* field) { return ac_write_field(r, root, ac_find_form_field(field), &st); }
    // htpasswd -c -m -b: the file as the peer makes it.
    void htpasswd(const std::string& user, const std::string& pw, bool create) {
        ASSERT_EQ(0, pyxtest::run("htpasswd " + std::string(create ? "-c " : "") + "-m -b " +
                                  path(kUserFile) + " " + user + " " + pw + " 2>/dev/null"));
    }
    bool verifies(const std::string& user, const std::string& pw) {
        return pyxtest::run("htpasswd -vb " + path(kUserFile) + " " + user + " " + pw +
                            " >/dev/null 2>&1") == 0;
    }
};

std::string file_field(const char* name) {
    return std::string("muauthuserfile=") + name + "%7C" + name;
}

// A posted array of rows: {a b c} items.
std::string rows(std::initializer_list<std::string> items) {
    std::string s;
    for (const std::string& i : items) s += "{" + i + "}";
    return s;
}

std::string form_escape(const std::string& v) {
    std::string out;
    for (unsigned char c : v) {
        if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", c);
            out += b;
        }
    }
    return out;
}

TEST(UserFiles, DigestHashIsHA1) {
    AdminSession s;
    struct Case {
        const char* name;
        const char* user;
        const char* realm;
        const char* password;
        const char* hash;
    } cases[] = {
        {"RFC 2617 example", "Mufasa", "testrealm@host.com", "Circle Of Life",
         "939e7578ed9e3c518a452acee763bce9"},
        {"short", "u", "r", "p", nullptr},
    };
    for (const Case& c : cases) {
        std::string want = c.hash ? c.hash : "";
        if (!c.hash) {
            std::string out;
            pyxtest::run("printf %s 'u:r:p' | openssl md5 -r", &out);
            want = out.substr(0, 32);
        }
        EXPECT_EQ(want, ac_digest_hash(s.req.p, c.user, c.realm, c.password)) << c.name;
    }
}

TEST(UserFiles, SaltsAreFromTheAlphabetAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        char salt[9];
        ASSERT_EQ(0, ac_salt_chars(salt));
        std::string s = salt;
        EXPECT_EQ(8u, s.size());
        EXPECT_EQ(std::string::npos,
                  s.find_first_not_of(
                      "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        seen.insert(s);
    }
    EXPECT_EQ(50u, seen.size());
}

TEST(UserFiles, RowsOfAPasswordFile) {
    UsersPage p;
    p.htpasswd("u", "pw1", true);
    p.htpasswd("u2", "pw2", false);
    p.post(file_field(kUserFile) + "&mufiletype=Basic%7Cbasic");
    EXPECT_EQ(
        "gArray = new Array();\n"
        "gArray[0] = new Array(\"u\", \"u\", 0, 0, \"\")\n"
        "gArray[1] = new Array(\"u2\", \"u2\", 0, 0, \"\")\n",
        p.show("muusernames"));
    // Another type, no file, a missing file.
    struct Case {
        const char* name;
        std::string args;
        std::string out;
    } cases[] = {
        {"digest type shows no basic rows", file_field(kUserFile) + "&mufiletype=digest", ""},
        {"no type", file_field(kUserFile), ""},
        {"no file", "mufiletype=basic&muauthuserfile=", "gArray = new Array();\n"},
        {"missing file", file_field("nosuch") + "&mufiletype=basic", "gArray = new Array();\n"},
    };
    for (const Case& c : cases) {
        p.post(c.args);
        EXPECT_EQ(c.out, p.show("muusernames")) << c.name;
    }
}

TEST(UserFiles, PostedRowsRewriteThePasswordFile) {
    struct Case {
        const char* name;
        std::string rows;
        int rc;
        std::string report;
        // user -> password that must verify afterwards ("" = must be gone)
        std::vector<std::pair<std::string, std::string>> check;
    } cases[] = {
        {"unchanged rows keep the file",
         rows({"u u 0 0 \"\"", "u2 u2 0 0 \"\""}),
         0,
         "",
         {{"u", "pw1"}, {"u2", "pw2"}}},
        {"a new name keeps the hash, also for u and u2",
         rows({"u2 v 0 0 \"\"", "u w 0 0 \"\""}),
         0,
         "",
         {{"v", "pw2"}, {"w", "pw1"}, {"u", ""}}},
        {"a new password",
         rows({"u u 1 0 fresh", "u2 u2 0 0 \"\""}),
         0,
         "",
         {{"u", "fresh"}, {"u2", "pw2"}}},
        {"a user left out is gone", rows({"u2 u2 0 0 \"\""}), 0, "", {{"u2", "pw2"}, {"u", ""}}},
        {"unknown user without password",
         rows({"u u 0 0 \"\"", "x x 0 0 \"\""}),
         -1,
         "AC_E_BAD_FORM_DATA WriteUserFile",
         {}},
        {"name with a colon", rows({"u a:b 1 0 pw"}), -1, "AC_E_BAD_FORM_DATA WriteUserFile", {}},
        {"short item holding a record",
         rows({"evil:$apr1$x"}),
         -1,
         "AC_E_BAD_FORM_DATA WriteUserFile",
         {}},
    };
    for (const Case& c : cases) {
        UsersPage p;
        p.htpasswd("u", "pw1", true);
        p.htpasswd("u2", "pw2", false);
        std::string before = p.read(kUserFile);
        p.post(file_field(kUserFile) +
               "&mufiletype=Basic%7Cbasic&muusernames=" + form_escape(c.rows));
        EXPECT_EQ(c.rc, p.save("muusernames")) << c.name;
        EXPECT_EQ(c.report, p.report()) << c.name;
        if (c.rc != 0) {
            EXPECT_EQ(before, p.read(kUserFile)) << c.name;
            continue;
        }
        if (std::string(c.name) == "unchanged rows keep the file") {
            EXPECT_EQ(before, p.read(kUserFile));
        }
        for (const auto& [user, pw] : c.check) {
            if (pw.empty()) {
                EXPECT_EQ(std::string::npos, ("\n" + p.read(kUserFile)).find("\n" + user + ":"))
                    << c.name << " " << user;
            } else {
                EXPECT_TRUE(p.verifies(user, pw)) << c.name << " " << user << "\n"
                                                  << p.read(kUserFile);
            }
        }
    }
}

TEST(UserFiles, TwoUsersInOneSecondGetDifferentSalts) {
    UsersPage p;
    p.post(file_field(kUserFile) + "&mufiletype=basic%7Cbasic&muusernames=" +
           form_escape(rows({"a a 1 0 same", "b b 1 0 same"})));
    ASSERT_EQ(0, p.save("muusernames")) << p.report();
    std::string text = p.read(kUserFile);
    size_t a = text.find("a:$apr1$"), b = text.find("b:$apr1$");
    ASSERT_NE(std::string::npos, a);
    ASSERT_NE(std::string::npos, b);
    EXPECT_NE(text.substr(a + 8, 8), text.substr(b + 8, 8)) << text;
    EXPECT_TRUE(p.verifies("a", "same"));
    EXPECT_TRUE(p.verifies("b", "same"));
}

TEST(UserFiles, TypeChoosesTheHandler) {
    UsersPage p;
    p.write(kUserFile, "u:r:0123456789abcdef0123456789abcdef\n");
    p.post(file_field(kUserFile) +
           "&mufiletype=Digest%7Cdigest&muusernames=" + form_escape(rows({"u u 1 0 pw"})) +
           "&mudigestusernames=" + form_escape(rows({"u u r 1 0 p"})));
    EXPECT_EQ(0, p.save("muusernames"));
    EXPECT_EQ("u:r:0123456789abcdef0123456789abcdef\n", p.read(kUserFile));
    EXPECT_EQ(0, p.save("mudigestusernames")) << p.report();
    EXPECT_EQ(std::string("u:r:") + ac_digest_hash(p.req.p, "u", "r", "p") + "\n",
              p.read(kUserFile));
    EXPECT_EQ(
        "digUserArray = new Array();\n"
        "digUserArray[0] = new Array(\"u\", \"u\", \"r\", 0, 0, \"\")\n",
        p.show("mudigestusernames"));
}

TEST(UserFiles, DigestRowKeepsTheHashAfterTheLastColon) {
    UsersPage p;
    p.write(kUserFile, "u:r:aaaa\nu2:r:bbbb\n");
    p.post(file_field(kUserFile) + "&mufiletype=d%7Cdigest&mudigestusernames=" +
           form_escape(rows({"u2 x r 0 0 \"\"", "u u q 0 0 \"\""})));
    EXPECT_EQ(0, p.save("mudigestusernames")) << p.report();
    EXPECT_EQ("x:r:bbbb\nu:q:aaaa\n", p.read(kUserFile));
}

// A line without a hash gives nothing to keep: the row is refused, not written as "u:".
TEST(UserFiles, EmptyOldHashIsNoPassword) {
    struct Case {
        const char* name;
        const char* field;
        const char* type;
        const char* file;
        std::string rows;
    } cases[] = {
        {"user", "muusernames", "b%7Cbasic", "u:\n", rows({"u u 0 0 \"\""})},
        {"digest user", "mudigestusernames", "d%7Cdigest", "u:r:\n", rows({"u u r 0 0 \"\""})},
    };
    for (const Case& c : cases) {
        UsersPage p;
        p.write(kUserFile, c.file);
        p.post(file_field(kUserFile) + "&mufiletype=" + c.type + "&" + c.field + "=" +
               form_escape(c.rows));
        EXPECT_EQ(-1, p.save(c.field)) << c.name;
        EXPECT_EQ(3, p.severity()) << c.name;
        EXPECT_EQ(c.file, p.read(kUserFile)) << c.name;
    }
}

TEST(GroupFiles, UnknownMembersAreMarked) {
    UsersPage p;
    p.write(kUserFile, "a:h1\nb:h2\nc:h3\n");
    p.write("groups", "staff: a x\nops: b\n");
    p.post("mgauthgroupfile=groups%7Cgroups&mgauthuserfile=users%7Cusers");
    EXPECT_EQ(
        "gArray = new Array();\n"
        "gArray[0] = new Array(\"staff\", \"a\", \"x*\");\n"
        "gArray[1] = new Array(\"ops\", \"b\");\n"
        "\nsArray = new Array();\n"
        "sArray[0] = new Array(\"b\", \"c\");\n"
        "sArray[1] = new Array(\"a\", \"c\");\n"
        "\nauthusrArray = new Array(\"a\", \"b\", \"c\");\n",
        p.show("mggroupnames"));
}

TEST(GroupFiles, GrantedUsersAndGroups) {
    UsersPage p;
    p.write(kUserFile, "a:r:h1\nb:r:h2\nc:other:h3\n");
    p.write("groups", "staff: a x\nops: b\n");
    p.write("httpd.conf", "ServerRoot " + p.dir.path() +
                              "\n<Directory /d>\nAuthType Digest\n"
                              "AuthName r\nAuthDigestFile " +
                              p.path(kUserFile) + "\nAuthUserFile " + p.path(kUserFile) +
                              "\nAuthGroupFile " + p.path("groups") +
                              "\nRequire user a zz\nRequire group staff\n"
                              "</Directory>\n");
    p.root = p.build();
    p.st.cont = ap_pstrdup(p.req.p, "&di=/d&");
    p.post("uadisplayrealm=&uadisplayfile=&gcdisplayfile=");
    // Digest users of the realm only; zz is no user.
    EXPECT_EQ(
        "gArray = new Array();\n"
        "gArray[0] = new Array(\"a\");\n"
        "gArray[1] = new Array(\"zz*\");\n"
        "\nsArray = new Array();\n"
        "sArray[0] = new Array(\"b\");\n",
        p.show("uausernames"));
    EXPECT_EQ(
        "gArray = new Array();\n"
        "gArray[0] = new Array(\"staff\", \"a\", \"x*\");\n"
        "\nsArray = new Array();\n"
        "sArray[0] = new Array(\"ops\", \"b\");\n",
        p.show("gcgroupnames"));
}

TEST(GroupFiles, RowsAreJavaScriptStrings) {
    UsersPage p;
    p.write(kUserFile, "a\"</script>:h1\n");
    p.post(file_field(kUserFile) + "&mufiletype=basic");
    EXPECT_EQ(
        "gArray = new Array();\n"
        "gArray[0] = new Array(\"a\\x22\\x3c/script\\x3e\", \"a\\x22\\x3c/script\\x3e\", 0, 0, "
        "\"\")\n",
        p.show("muusernames"));
}

TEST(GroupFiles, WriteTableFileWritesTheLines) {
    struct Case {
        const char* name;
        std::string items;
        int rc;
        std::string file;
    } cases[] = {
        {"lines", rows({"staff: a b", "ops: c"}), 0, "staff: a b\nops: c\n"},
        {"a line break in a group", "{staff: a%0Aroot: x}", -1, "old: a\n"},
        {"no group name", rows({": a"}), -1, "old: a\n"},
    };
    for (const Case& c : cases) {
        UsersPage p;
        p.write("groups", "old: a\n");
        p.post("mgauthgroupfile=groups%7Cgroups&mggroupnames=" +
               (c.items.find('%') != std::string::npos ? c.items : form_escape(c.items)));
        EXPECT_EQ(c.rc, p.save("mggroupnames")) << c.name << " " << p.report();
        EXPECT_EQ(c.file, p.read("groups")) << c.name;
    }
}

TEST(GroupFiles, RenamesReachRequireLinesAndGroups) {
    UsersPage p;
    p.write(kUserFile, "a:h\nc:h\n");
    p.write("groups", "staff: a x\nops: c\n");
    std::string conf = "ServerRoot " + p.dir.path() +
                       "\n<Directory /one>\nAuthUserFile users\nAuthGroupFile groups\n"
                       "Require user a c\nRequire valid-user\nRequire User c A\n</Directory>\n"
                       "<Directory /two>\nAuthUserFile other\nRequire user a\n</Directory>\n"
                       "<Location /three>\nAuthUserFile " +
                       p.path(kUserFile) + "\nRequire user a\n</Location>\n";
    p.write("httpd.conf", conf);
    p.root = p.build();
    p.post("muauthuserfile=users%7Cusers&muorigusernames=" + form_escape(rows({"b a"})));
    ASSERT_EQ(0, p.save("muorigusernames")) << p.report();
    ASSERT_EQ(0, ac_update_files(p.r, 1)) << p.report();
    EXPECT_EQ("ServerRoot " + p.dir.path() +
                  "\n<Directory /one>\nAuthUserFile users\nAuthGroupFile groups\n"
                  "Require user b c\nRequire valid-user\nRequire User c b\n</Directory>\n"
                  "<Directory /two>\nAuthUserFile other\nRequire user a\n</Directory>\n"
                  "<Location /three>\nAuthUserFile " +
                  p.path(kUserFile) + "\nRequire user b\n</Location>\n",
              p.read("httpd.conf"));
    EXPECT_EQ("staff: b x\nops: c\n", p.read("groups"));
}

// The core's Basic authentication takes a file written here.
TEST(UserFiles, TargetAcceptsTheNewPassword) {
    pyxtest::PlatformSandbox sandbox;
    httpcoretest::Server target;
    mkdir(target.file("htdocs/priv").c_str(), 0755);
    pyxtest::write_file(target.file("htdocs/priv/index.html"), "secret\n");
    UsersPage p;
    p.htpasswd("u", "old", true);
    p.post(file_field(kUserFile) +
           "&mufiletype=basic%7Cbasic&muusernames=" + form_escape(rows({"u u 1 0 n3w+pass"})));
    ASSERT_EQ(0, p.save("muusernames")) << p.report();
    pyxtest::write_file(target.conf_path(),
                        pyxtest::read_file(target.conf_path()) + "<Directory " + target.root() +
                            "/htdocs/priv>\nAuthType Basic\nAuthName r\nAuthUserFile " +
                            p.path(kUserFile) + "\nRequire valid-user\n</Directory>\n");
    ASSERT_TRUE(target.start()) << target.error_log();
    std::string url = target.url("/priv/index.html");
    EXPECT_EQ("200", httpcoretest::curl("-s -o /dev/null -w %{http_code} -u 'u:n3w+pass' " + url));
    EXPECT_EQ("401", httpcoretest::curl("-s -o /dev/null -w %{http_code} -u u:old " + url));
}

}  // namespace
