#include "qvlvalidate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qvlloaderseam.h"
#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Store {
    explicit Store(const Pairs& pairs) : props(make_store(pairs)) {}
    ~Store() { destroy_properties(props, nullptr); }
    qvl_props* props;
};

struct ValidateTest : ::testing::Test {
    void SetUp() override {
        qvl::reset_transport_cache();
        mkdir(dir.file("root").c_str(), 0755);
        mkdir(dir.file("root/lib").c_str(), 0755);
        mkdir(dir.file("tmp").c_str(), 0755);
    }
    void TearDown() override { qvl::reset_transport_cache(); }
    std::string root() const { return dir.file("root"); }
    // A bootstrap store that passes, with the given pairs replacing its own.
    Pairs boot(const Pairs& changes = {}, const std::vector<std::string>& drop = {}) const {
        Pairs p = {{"server.root", root()},
                   {"qvl.library.path", pyxtest::bin_dir()},
                   {"qvl.commonserv.lib", "routercore.dll"},
                   {"qvl.library.out", "linkclient.dll"},
                   {"qvl.tmp.dir", dir.file("tmp")},
                   {"qvl.adminqueue", "admin"},
                   {"qvl.srvgrp.admin.type", "FASTLINK"},
                   {"qvl.srvgrp.admin.clonescount", "1"},
                   {"qvl.srvgrp.admin.clone1.type", "local"}};
        Pairs out;
        for (auto& kv : p) {
            bool dropped = false;
            for (auto& d : drop) dropped = dropped || d == kv.first;
            for (auto& c : changes)
                if (c.first == kv.first)
                    kv.second = c.second;
            if (!dropped)
                out.push_back(kv);
        }
        for (auto& c : changes) {
            bool known = false;
            for (auto& kv : p) known = known || kv.first == c.first;
            if (!known)
                out.push_back(c);
        }
        return out;
    }
    pyxtest::PlatformSandbox sandbox;
    pyxtest::TempDir dir;
    Capture log;
};

std::vector<std::string> errors_of(const Capture& log) {
    std::vector<std::string> out;
    for (const auto& r : log.records())
        if (r.first & QVL_LOG_ERROR)
            out.push_back(r.second);
    return out;
}

// Entries of a directory in the order the system lists them.
std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    for (dirent* e = d ? readdir(d) : nullptr; e; e = readdir(d)) names.push_back(e->d_name);
    if (d)
        closedir(d);
    return names;
}

std::string java_home() {
    std::string java = QVL_TEST_JAVA;
    char* real = realpath(java.c_str(), nullptr);
    std::string path = real ? real : java;
    std::free(real);
    path = path.substr(0, path.rfind('/'));  // bin
    return path.substr(0, path.rfind('/'));
}

}  // namespace

TEST_F(ValidateTest, AGoodBootstrapPassesOnce) {
    Store s(boot());
    EXPECT_EQ(1, validate_bootstrap_props(s.props, log.sink())) << log.text();
    EXPECT_EQ(1, s.props->validated);
    EXPECT_TRUE(errors_of(log).empty()) << log.text();
    EXPECT_NE(std::string::npos, log.text().find("bootstrap properties passed validation test"));
    log.clear();
    EXPECT_EQ(1, validate_bootstrap_props(s.props, log.sink()));
    EXPECT_TRUE(log.records().empty()) << "the second run checks nothing";
}

TEST_F(ValidateTest, OnlyTheFirstMissingKeyIsReported) {
    const char* keys[] = {"server.root", "qvl.library.path", "qvl.commonserv.lib",
                          "qvl.library.out", "qvl.tmp.dir", "qvl.adminqueue"};
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        // This key and every later one are missing.
        std::vector<std::string> drop(keys + i, keys + sizeof keys / sizeof keys[0]);
        Store s(boot({}, drop));
        log.clear();
        EXPECT_EQ(0, validate_bootstrap_props(s.props, log.sink())) << keys[i];
        EXPECT_EQ(std::vector<std::string>({std::string("Missing required property [") + keys[i] +
                                                "]",
                                            "bootstrap properties failed validation test"}),
                  errors_of(log))
            << keys[i];
        EXPECT_EQ(0, s.props->validated);
    }
    Store only(boot({}, {"qvl.library.out"}));
    log.clear();
    EXPECT_EQ(0, validate_required_props(only.props, log.sink()));
    EXPECT_EQ(std::vector<std::string>({"Missing required property [qvl.library.out]"}),
              errors_of(log));
}

TEST_F(ValidateTest, TheServerRootIsStoredNormalised) {
    struct Case {
        const char* name;
        const char* given;
        const char* stored;
    } cases[] = {
        {"trailing slash", "/srv/x/", "/srv/x"},
        {"backslashes", "\\srv\\x\\", "/srv/x"},
        {"mixed", "/srv\\x", "/srv/x"},
        {"only one separator goes", "/srv/x//", "/srv/x/"},
    };
    for (const Case& c : cases) {
        Store s(Pairs{{"server.root", c.given}});
        log.clear();
        EXPECT_EQ(1, validate_server_dirs(s.props, log.sink())) << c.name;
        EXPECT_STREQ(c.stored, get_property(s.props, "server.root", nullptr)) << c.name;
        EXPECT_EQ(std::vector<std::string>(
                      {std::string("Error : in validate_dir, ") + c.stored + " is not a directory\n"}),
                  errors_of(log))
            << c.name;
    }
    EXPECT_EQ(3, validate_server_dirs(nullptr, log.sink()));
}

TEST_F(ValidateTest, EveryBadDirectoryIsReportedInOneRun) {
    pyxtest::write_file(dir.file("plain"), "x");
    const std::string none = dir.file("none");
    Store s(boot({{"server.root", none}, {"qvl.library.path", dir.file("plain")},
                  {"qvl.tmp.dir", dir.file("tmp/none")}}));
    EXPECT_EQ(0, validate_bootstrap_props(s.props, log.sink()));
    EXPECT_EQ(std::vector<std::string>({"Error : in validate_dir, " + none + " is not a directory\n",
                                        "Error : in validate_dir, " + dir.file("plain") +
                                            " is not a directory\n",
                                        "Error : in validate_dir, " + dir.file("tmp/none") +
                                            " is not a directory\n",
                                        "bootstrap properties failed validation test"}),
              errors_of(log));

    // A root without lib.
    Store nolib(boot({{"server.root", dir.file("tmp")}}));
    log.clear();
    EXPECT_EQ(1, validate_server_dirs(nolib.props, log.sink()));
    EXPECT_EQ(std::vector<std::string>(
                  {"Error : in validate_dir, " + dir.file("tmp") + "/lib is not a directory\n"}),
              errors_of(log));

    Store missing(Pairs{});
    log.clear();
    EXPECT_EQ(0, validate_dirs(missing.props, log.sink()));
    EXPECT_EQ(std::vector<std::string>(
                  {"Error : in validate_server_dirs, property server.root is missing\n",
                   "Error : in validate_qvl_lib_dir, property qvl.library.path is missing\n",
                   "Error : in validate_temp_dir, property qvl.tmp.dir is missing\n"}),
              errors_of(log));
}

TEST_F(ValidateTest, TheAdminQueueAndTheRouterFileAreChecked) {
    struct Case {
        const char* name;
        Pairs changes;
        std::string message;
    } cases[] = {
        {"admin queue without a type", {{"qvl.srvgrp.admin.type", "NONE"}},
         "Error : in validate_conf_prop_values, can not validate properties for the admin "
         "queue.\n"},
        {"admin queue transport missing", {{"qvl.library.out", "nothere.dll"}},
         "Error : in validate_conf_prop_values, can not validate properties for the admin "
         "queue.\n"},
        {"router file missing", {{"qvl.commonserv.lib", "nothere.dll"}},
         "Error : in validate_conf_prop_values, common services DLL " + pyxtest::bin_dir() +
             "/nothere.dll is not readable or not a file.\n"},
    };
    for (const Case& c : cases) {
        qvl::reset_transport_cache();
        Store s(boot(c.changes));
        log.clear();
        EXPECT_EQ(0, validate_conf_prop_values(s.props, log.sink())) << c.name;
        EXPECT_NE(std::string::npos, log.text().find(c.message)) << c.name << "\n" << log.text();
    }
}

TEST_F(ValidateTest, ClassPathFollowsEachDirectoryWithItsArchives) {
    const std::string libs = dir.file("libs");
    mkdir(libs.c_str(), 0755);
    pyxtest::write_file(libs + "/x.jar", "");
    pyxtest::write_file(libs + "/y.zip", "");
    pyxtest::write_file(libs + "/notes.txt", "");
    pyxtest::write_file(libs + "/Z.JAR", "");
    pyxtest::write_file(root() + "/lib/core.jar", "");
    std::string jars;
    for (const std::string& n : listing(libs))
        if (n == "x.jar" || n == "y.zip")
            jars += ":" + libs + "/" + n;
    char* cp = construct_classpath(log.sink(), root().c_str(), 0, ("a.jar:" + libs).c_str());
    ASSERT_NE(nullptr, cp);
    EXPECT_EQ("a.jar:" + libs + jars + ":" + root() + "/lib:" + root() + "/lib/core.jar:" +
                  root() + "/web/admin/classes",
              cp);
    std::free(cp);
    EXPECT_NE(std::string::npos, log.text().find("Detected bad classpath entry: a.jar"));
    EXPECT_NE(std::string::npos, log.text().find("append jars from dir to classpath: " +
                                                 jars.substr(1)));

    // The optional directories join when they exist.
    mkdir((root() + "/properties").c_str(), 0755);
    mkdir((root() + "/properties/vko").c_str(), 0755);
    mkdir((root() + "/deployedEJBs").c_str(), 0755);
    cp = construct_classpath(log.sink(), root().c_str(), 0, "");
    ASSERT_NE(nullptr, cp);
    EXPECT_EQ(root() + "/lib:" + root() + "/lib/core.jar:" + root() + "/web/admin/classes:" +
                  root() + "/properties/vko:" + root() + "/deployedEJBs",
              cp);
    std::free(cp);
}

TEST_F(ValidateTest, ADirectoryNamedLikeAnArchiveGivesEveryEntry) {
    const std::string d = dir.file("c.jar.d");
    mkdir(d.c_str(), 0755);
    pyxtest::write_file(d + "/readme", "");
    std::string expected;
    for (const std::string& n : listing(d)) expected += (expected.empty() ? "" : ":") + d + "/" + n;
    char* jars = get_jars_from_dir(d.c_str(), log.sink());
    ASSERT_NE(nullptr, jars);
    EXPECT_EQ(expected, jars);
    EXPECT_NE(std::string::npos, expected.find(d + "/."));
    EXPECT_NE(std::string::npos, expected.find(d + "/.."));
    std::free(jars);

    log.clear();
    EXPECT_EQ(nullptr, get_jars_from_dir(dir.file("none").c_str(), log.sink()));
    EXPECT_EQ(std::vector<std::string>({"Can't open directory " + dir.file("none") + "/\n"}),
              errors_of(log));
    jars = get_jars_from_dir((dir.file("tmp") + "/").c_str(), log.sink());
    ASSERT_NE(nullptr, jars);
    EXPECT_STREQ("", jars);
    std::free(jars);
}

TEST_F(ValidateTest, TheSystemClassPathIsAppendedWhenAsked) {
    const char* saved = std::getenv("CLASSPATH");
    std::string keep = saved ? saved : "";
    unsetenv("classpath");
    setenv("CLASSPATH", "/sys/a.jar", 1);
    char* cp = construct_classpath(log.sink(), root().c_str(), 1, "a.jar");
    ASSERT_NE(nullptr, cp);
    EXPECT_EQ("a.jar:" + root() + "/lib:" + root() + "/web/admin/classes:/sys/a.jar", cp);
    std::free(cp);
    unsetenv("CLASSPATH");
    setenv("classpath", "/lower.jar", 1);
    cp = construct_classpath(log.sink(), root().c_str(), 1, "a.jar");
    ASSERT_NE(nullptr, cp);
    EXPECT_EQ("a.jar:" + root() + "/lib:" + root() + "/web/admin/classes:/lower.jar", cp);
    std::free(cp);
    unsetenv("classpath");
    log.clear();
    EXPECT_EQ(nullptr, construct_classpath(log.sink(), root().c_str(), 1, "a.jar"));
    EXPECT_EQ(std::vector<std::string>({"ERROR: can't find system environment variable [CLASSPATH]"}),
              errors_of(log));
    log.clear();
    EXPECT_EQ(nullptr, construct_classpath(log.sink(), root().c_str(), 0, nullptr));
    EXPECT_EQ(std::vector<std::string>({"ERROR: config CLASSPATH is [NULL]\n"}), errors_of(log));
    if (saved)
        setenv("CLASSPATH", keep.c_str(), 1);
}

TEST_F(ValidateTest, AppendingEntries) {
    struct Case {
        const char* name;
        const char* list;
        const char* entry;
        const char* expected;
    } cases[] = {
        {"to a list", "a", "b", "a:b"},
        {"to an empty list", "", "b", "b"},
        {"to no list", nullptr, "b", "b"},
        {"no entry", "a", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        char* out = append_classpath_entry(c.list ? strdup(c.list) : nullptr,
                                           c.entry ? strdup(c.entry) : nullptr);
        if (c.expected)
            EXPECT_STREQ(c.expected, out) << c.name;
        else
            EXPECT_EQ(nullptr, out) << c.name;
        std::free(out);
    }
}

TEST_F(ValidateTest, FileTests) {
    pyxtest::write_file(dir.file("f"), "x");
    pyxtest::write_file(dir.file("w"), "x");
    chmod(dir.file("w").c_str(), 0200);
    struct Case {
        const char* name;
        std::string path;
        int is_dir, is_file, readable;
    } cases[] = {
        {"directory", dir.path(), 1, 0, 1},
        {"file", dir.file("f"), 0, 1, 1},
        {"write-only file", dir.file("w"), 0, 1, 0},
        {"missing", dir.file("none"), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.is_dir, qvlu_is_dir(c.path.c_str())) << c.name;
        EXPECT_EQ(c.is_file, qvlu_is_file(c.path.c_str())) << c.name;
        EXPECT_EQ(c.readable, qvlu_is_readable(c.path.c_str())) << c.name;
    }
    EXPECT_EQ(1, qvlu_always_true());
}

TEST_F(ValidateTest, TheMachinesJdkPassesTheJvmChecks) {
    const std::string home = java_home();
    Pairs jvm = {{"server.root", root()},
                 {"qvl.library.path", pyxtest::bin_dir()},
                 {"qvl.srvgrp.jq.java.libpath", home + "/lib/server"},
                 {"qvl.srvgrp.jq.library", "libjvm.so"},
                 {"qvl.srvgrp.jq.library.debug", "libjvm.so"},
                 {"qvl.srvgrp.jq.java.path", home + "/bin"},
                 {"qvl.srvgrp.jq.java.exe", "java"},
                 {"qvl.srvgrp.jq.java.debugexe", "java"},
                 {"qvl.srvgrp.jq.classpath", home + "/lib"}};
    Store s(jvm);
    using Check = int (*)(qvl_props*, const char*, qvl_logger*);
    struct Case {
        const char* name;
        Check check;
    } cases[] = {
        {"lib path", validate_java_lib_path}, {"java path", validate_java_path},
        {"library", validate_java_lib},       {"executable", validate_java_exe},
        {"stub library", validate_stub_lib},  {"class path", validate_java_cp_generation},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(0, c.check(s.props, "jq", log.sink())) << c.name << "\n" << log.text();
        EXPECT_EQ(3, c.check(nullptr, "jq", log.sink())) << c.name;
        EXPECT_EQ(3, c.check(s.props, nullptr, log.sink())) << c.name;
    }
    log.clear();
    validate_java_cp_generation(s.props, "jq", log.sink());
    ASSERT_GE(log.records().size(), 2u);
    EXPECT_EQ("Enterred validate_java_cp_generation", log.records().front().second);
    EXPECT_EQ("Exitting validate_java_cp_generation", log.records().back().second);
}

TEST_F(ValidateTest, JvmCheckFailures) {
    const std::string home = java_home();
    Pairs good = {{"qvl.library.path", pyxtest::bin_dir()},
                  {"qvl.srvgrp.jq.java.libpath", home + "/lib/server"},
                  {"qvl.srvgrp.jq.library", "libjvm.so"},
                  {"qvl.srvgrp.jq.java.path", home + "/bin"},
                  {"qvl.srvgrp.jq.java.exe", "java"},
                  {"qvl.srvgrp.jq.java.debugexe", "nojava"},
                  {"qvl.srvgrp.jq.stub", "nostub.dll"}};
    Store s(good);
    using Check = int (*)(qvl_props*, const char*, qvl_logger*);
    struct Case {
        const char* name;
        Check check;
        std::string message;
    } cases[] = {
        {"no debug library", validate_java_lib,
         "validate_java_lib : Can not get the debug java library\n"},
        {"no debug executable", validate_java_exe,
         "validate_java_exe : [" + home + "/bin/nojava] not a file or not readable\n"},
        {"no stub library", validate_stub_lib,
         "validate_java_exe : [" + pyxtest::bin_dir() + "/nostub.dll] not a file or not readable\n"},
        {"no class path", validate_java_cp_generation,
         "validate_java_cp_generation : java classpath is missing for interface jq\n"},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(1, c.check(s.props, "jq", log.sink())) << c.name;
        EXPECT_NE(std::string::npos, log.text().find(c.message)) << c.name << "\n" << log.text();
    }
    Store empty(Pairs{});
    log.clear();
    EXPECT_EQ(1, validate_java_lib_path(empty.props, "jq", log.sink()));
    EXPECT_EQ(std::vector<std::string>({"Error : in validate_java_lib_path no java libpath given in "
                                        "qvl.srvgrp.jq.java.libpath.\n"}),
              errors_of(log));
    log.clear();
    EXPECT_EQ(1, validate_java_path(empty.props, "jq", log.sink()));
    EXPECT_EQ(std::vector<std::string>({"validate_java_path : Can not get [qvl.srvgrp.jq.java.path]\n"}),
              errors_of(log));
}
