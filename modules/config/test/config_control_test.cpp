// Target-server control and the admin roots: the command lines run, the
// outcomes read from the program's lines, the verification output shared
// between requests, and the <AdminRoot> sections with their services.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "adminmod.h"
#include "ap_registry.h"
#include "configtest.h"
#include "http_config.h"
#include "httpcore_harness.h"
#include "platservice.h"

namespace {

// A target whose program records its arguments (one a line, "--" after each
// run) and prints what the test gave for that command.
struct RecordingTarget : AdminSession {
    ac_state st{};
    ac_obj* tree = nullptr;
    std::string conf_file;

    RecordingTarget() {
        mkdir(path("my conf").c_str(), 0755);
        conf_file = write("my conf/httpd.conf", "PidFile logs/httpd.pid\n");
        mkdir(path("logs").c_str(), 0755);
        pid_alive(true);
        root.server_config = ap_pstrdup(req.p, conf_file.c_str());
        st.cont = ap_pstrdup(req.p, "&");
        st.root = ap_pstrdup(req.p, "probe");
        r->method_number = M_POST;
        answer("-t", "Syntax OK");
        tree = ac_build_tree(r, dir.path().c_str(), conf_file.c_str(), nullptr, nullptr);
    }
    // What the program prints when its arguments contain word.
    void answer(const std::string& word, const std::string& text) {
        pyxtest::write_file(path("answer" + word), text + "\n");
        std::string script = "#!/bin/sh\nd=" + dir.path() +
                             "\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/argv\"; done\n"
                             "echo -- >> \"$d/argv\"\nfor a in \"$@\"; do case \"$a\" in\n"
                             "-t) cat \"$d/answer-t\"; exit 0;;\n"
                             "start|shutdown|restart) cat \"$d/answer$a\" 2>/dev/null; exit 0;;\n"
                             "esac; done\n";
        std::string p = path("apache");
        pyxtest::write_file(p, script);
        chmod(p.c_str(), 0755);
    }
    void pid_alive(bool alive) {
        long pid = getpid();
        if (!alive) {
            pid_t gone = fork();
            if (gone == 0)
                _exit(0);
            waitpid(gone, nullptr, 0);
            pid = gone;
        }
        write("logs/httpd.pid", std::to_string(pid) + "\n");
    }
    int run(const char* field, const std::string& args) {
        r->args = ap_pstrdup(req.p, args.c_str());
        const ac_form_field* row = ac_find_form_field(field);
        return row->write != AC_W_NONE ? ac_write_field(r, tree, row, &st)
                                       : ac_display_field(r, tree, row, &st);
    }
    std::string argv() const {
        std::string a = pyxtest::read_file(dir.file("argv"));
        return a;
    }
    std::string verify_page() {
        adminshim::fake_response().body.clear();
        EXPECT_EQ(0, ac_display_field(r, tree, ac_find_form_field("rtverifyserver"), &st));
        return adminshim::fake_response().body;
    }
};

TEST(TargetControl, CommandLinesAsArgumentVectors) {
    struct Case {
        const char* name;
        const char* command;
        std::string argv;  // with %F for the configuration file
    } cases[] = {
        {"start", "start", "-f\n%F\n-t\n--\n-n\nprobe\n-k\nstart\n--\n"},
        {"stop", "stop", "-n\nprobe\n-k\nshutdown\n--\n"},
        {"restart", "restart", "-f\n%F\n-t\n--\n-f\n%F\n-k\nrestart\n--\n"},
        {"true restarts", "TRUE", "-f\n%F\n-t\n--\n-f\n%F\n-k\nrestart\n--\n"},
    };
    for (const Case& c : cases) {
        RecordingTarget t;
        t.answer("start", "The probe service has started.");
        t.answer("shutdown", "The probe service has stopped.");
        t.answer("restart", "The Apache service has restarted.");
        EXPECT_EQ(0, t.run("sscommand", std::string("sscommand=") + c.command))
            << c.name << " " << t.report();
        std::string want = c.argv;
        for (size_t at; (at = want.find("%F")) != std::string::npos;)
            want.replace(at, 2, t.conf_file);
        EXPECT_EQ(want, t.argv()) << c.name;
    }
}

TEST(TargetControl, OutcomesAndReports) {
    struct Case {
        const char* name;
        const char* command;
        const char* verify;  // what -t prints
        const char* word;    // the action's word
        const char* output;  // what the action prints
        bool alive;          // the PidFile's process
        int rc;
        std::string report;
        int severity;
        const char* kept;  // what the verification page shows once, null for nothing
    } cases[] = {
        {"restart done", "restart", "Syntax OK", "restart", "The Apache service has restarted.",
         true, 0, "AC_E_RESTART_OK DoRestart", 1, nullptr},
        {"restart with the process gone", "restart", "Syntax OK", "restart",
         "The Apache service has restarted.", false, 0, "AC_E_RESTART_FAILED DoRestart", 3,
         nullptr},
        {"start done", "start", "Syntax OK", "start", "The probe service has started.", true, 0,
         "AC_E_START_OK DoRestart", 1, nullptr},
        {"start of a running target", "start", "Syntax OK", "start",
         "The probe service has already been started.", true, -1, "AC_E_START_RUNNING DoRestart", 2,
         nullptr},
        {"start failing", "start", "Syntax OK", "start", "something broke", true, -1,
         "AC_E_START_FAILED DoRestart", 3, nullptr},
        {"start not verified", "start", "Syntax error on line 3", "start",
         "The probe service has started.", true, -1, "AC_E_VERIFY_ERROR DoRestart", 2,
         "Syntax error on line 3"},
        {"verification naming the administration", "restart", "Check Administration now", "restart",
         "", true, -1, "", 0, "Check Administration now"},
        {"stop done", "stop", "", "shutdown", "The probe service has stopped.", true, 0,
         "AC_E_STOP_OK DoRestart", 1, nullptr},
        {"stop of a stopped target", "stop", "", "shutdown", "The probe service is not started.",
         true, -1, "AC_E_STOP_STOPPED DoRestart", 2, nullptr},
        {"stop failing", "stop", "", "shutdown", "no", true, -1, "AC_E_STOP_FAILED DoRestart", 2,
         nullptr},
        {"restart without a PidFile", "restart", "Syntax OK", "restart",
         "Cannot read apache PID file /x/httpd.pid", true, -1, "AC_E_RESTART_STOPPED DoRestart", 2,
         "Cannot read apache PID file /x/httpd.pid"},
        {"the last line decides", "restart", "Syntax OK", "restart",
         "noise\nThe Apache service has restarted.", true, 0, "AC_E_RESTART_OK DoRestart", 1,
         nullptr},
        {"reboot is no command", "reboot", "Syntax OK", "restart", "", true, -1, "", 0, nullptr},
    };
    for (const Case& c : cases) {
        RecordingTarget t;
        ac_set_verify_output("");
        t.answer("-t", c.verify);
        t.answer(c.word, c.output);
        t.pid_alive(c.alive);
        EXPECT_EQ(c.rc, t.run("sscommand", std::string("sscommand=") + c.command)) << c.name;
        EXPECT_EQ(c.report, t.report()) << c.name;
        if (!c.report.empty()) {
            EXPECT_EQ(c.severity, t.severity()) << c.name;
        }
        if (c.kept) {
            EXPECT_EQ(std::string(c.kept) + "\n\n", t.verify_page()) << c.name;
        }
        EXPECT_EQ("\n", t.verify_page()) << c.name;
        if (std::string(c.command) == "stop") {
            EXPECT_EQ(std::string::npos, t.argv().find("-t")) << c.name;
        }
    }
}

TEST(TargetControl, ActsOnlyForAPostOfItsOwnOrigin) {
    struct Case {
        const char* name;
        const char* field;
        const char* args;
        int method;
        const char* origin;
    } cases[] = {
        {"GET of the admin restart", "arrestartserver", "arrestartserver=1", M_GET, nullptr},
        {"GET of the target restart", "rtrestartserver", "rtrestartserver=restart", M_GET, nullptr},
        {"GET of the command", "sscommand", "sscommand=start", M_GET, nullptr},
        {"POST from elsewhere", "sscommand", "sscommand=start", M_POST, "http://evil.example"},
    };
    for (const Case& c : cases) {
        RecordingTarget t;
        t.r->method_number = c.method;
        if (c.origin) {
            t.r->headers_in = ap_make_table(t.req.p, 4);
            ap_table_set(t.r->headers_in, "Origin", c.origin);
        }
        EXPECT_EQ(0, t.run(c.field, c.args)) << c.name;
        EXPECT_EQ("", t.argv()) << c.name;
        EXPECT_EQ("", t.report()) << c.name;
    }
}

// The administration server restarts itself with its own program and file.
TEST(TargetControl, AdminModeRestartsTheAdministrationServer) {
    RecordingTarget t;
    std::string admin_conf = t.write("admin.conf", "Port 8008\n");
    t.conf.admin_conf_path = ap_pstrdup(t.req.p, admin_conf.c_str());
    std::string saved = ap_server_root;
    std::snprintf(ap_server_root, sizeof ap_server_root, "%s", t.dir.path().c_str());
    t.answer("restart", "The Apache service has restarted.");
    int rc = t.run("arrestartserver", "arrestartserver=1");
    std::snprintf(ap_server_root, sizeof ap_server_root, "%s", saved.c_str());
    EXPECT_EQ(0, rc);
    EXPECT_EQ("AC_E_RESTARTADM_INPROCESS DoRestart", t.report());
    EXPECT_EQ("-f\n" + admin_conf + "\n-t\n--\n-f\n" + admin_conf + "\n-k\nrestart\n--\n",
              t.argv());
}

TEST(TargetControl, ServiceNameRunsTheAliasTogether) {
    RecordingTarget t;
    t.root.alias = ap_pstrdup(t.req.p, "my  target");
    t.st.root = ap_pstrdup(t.req.p, "my  target");
    ac_begin_request(&t.conf, "my  target");
    t.answer("shutdown", "The mytarget service has stopped.");
    EXPECT_EQ(0, t.run("sscommand", "sscommand=stop")) << t.report();
    EXPECT_EQ("-n\nmytarget\n-k\nshutdown\n--\n", t.argv());
}

TEST(TargetControl, NoAdminRoot) {
    RecordingTarget t;
    t.conf.roots = nullptr;
    EXPECT_EQ(-1, t.run("sscommand", "sscommand=start"));
    EXPECT_EQ("AC_E_RESTART_BAD DoRestart", t.report());
    EXPECT_EQ(3, t.severity());
}

// Many pages at once leave and show the verification output.
TEST(TargetControl, VerificationOutputIsSharedUnderOneLock) {
    std::vector<std::thread> pages;
    std::atomic<int> shown{0};
    for (int i = 0; i < 16; ++i) {
        pages.emplace_back([i, &shown] {
            pyxtest::TempDir d;
            adminshim::AdminRequest a(d.path());
            ac_form_field row = *ac_find_form_field("rtverifyserver");
            for (int k = 0; k < 50; ++k) {
                ac_set_verify_output("output of page " + std::to_string(i));
                adminshim::fake_response().body.clear();
                GenVerifyResult(a.r, nullptr, &row, nullptr);
                if (adminshim::fake_response().body.rfind("output of page ", 0) == 0)
                    ++shown;
            }
        });
    }
    for (std::thread& t : pages) t.join();
    EXPECT_GT(shown.load(), 0);
}

// ---- The admin roots ----

struct TwoRoots : AdminSession {
    ac_admin_root second{};
    ac_allow_dir deep{}, shallow{};
    ac_state st{};

    TwoRoots() {
        root.server_config = ap_pstrdup(req.p, "C:\\srv\\a\\httpd.conf");
        root.resource_config = nullptr;
        root.access_config = ap_pstrdup(req.p, "access.conf");
        second.alias = ap_pstrdup(req.p, "two \"b\"");
        second.server_root = ap_pstrdup(req.p, "/srv/b");
        second.server_config = ap_pstrdup(req.p, "/srv/b/conf/httpd.conf");
        second.resource_config = ap_pstrdup(req.p, "</script>");
        deep.path = ap_pstrdup(req.p, "/srv/b");
        deep.deep = 1;
        deep.next = &shallow;
        shallow.path = ap_pstrdup(req.p, "/srv/data");
        shallow.next = nullptr;
        second.allow_dirs = &deep;
        root.next = &second;
        st.root = ap_pstrdup(req.p, "two \"b\"");
        st.cont = ap_pstrdup(req.p, "&");
    }
    std::string show(const char* field) {
        adminshim::fake_response().body.clear();
        EXPECT_EQ(0, ac_display_field(r, nullptr, ac_find_form_field(field), &st)) << report();
        return adminshim::fake_response().body;
    }
};

std::string node(const std::string& script) {
    pyxtest::TempDir d;
    pyxtest::write_file(d.file("s.js"), script);
    std::string out;
    pyxtest::run("node " + d.file("s.js") + " 2>&1", &out);
    return out;
}

TEST(AdminRoots, DirectivesReadBackAsJavaScript) {
    TwoRoots t;
    std::string page = t.show("mrservers");
    std::string out = node("var gArray;\n" + page + "\nconsole.log(JSON.stringify(gArray));\n");
    EXPECT_EQ("[[\"probe\",\"" + t.dir.path() +
                  "\",\"C:\\\\srv\\\\a\\\\httpd.conf\",\"\",\"access.conf\"],"
                  "[\"two \\\"b\\\"\",\"/srv/b\",\"/srv/b/conf/httpd.conf\",\"</script>\",\"\","
                  "\"0 /srv/data\"]]\n",
              out)
        << page;
}

TEST(AdminRoots, ServerOptionsMarkTheChosenRoot) {
    TwoRoots t;
    EXPECT_EQ("<option>probe</option>\n<option selected>two &quot;b&quot;</option>\n",
              t.show("ssserverlist"));
}

TEST(AdminRoots, ModulesOfTheChosenRootReadBack) {
    AdminSession s;
    std::string p = s.path("apache");
    pyxtest::write_file(p,
                        "#!/bin/sh\necho 'Compiled-in modules:'\necho '  http_core.c'\n"
                        "echo '  mod_so.c'\n");
    chmod(p.c_str(), 0755);
    s.write("httpd.conf", "ServerRoot " + s.dir.path() + "\nLoadModule x_module \"my x.so\"\n");
    ac_obj* tree = s.build();
    ac_state st{};
    st.root = ap_pstrdup(s.req.p, "probe");
    st.cont = ap_pstrdup(s.req.p, "&");
    adminshim::fake_response().body.clear();
    ASSERT_EQ(0, ac_display_field(s.r, tree, ac_find_form_field("msmodulelist"), &st))
        << s.report();
    std::string page = adminshim::fake_response().body;
    std::string out = node("var gArray;\n" + page +
                           "\nconsole.log(gArray.length > 0, gArray.every(function(e) {"
                           " return e.length == 5; }));\n");
    EXPECT_EQ("true true\n", out) << page;
}

struct AdminConf : AdminSession {
    pyxtest::PlatformSandbox sandbox;
    ac_state st{};
    AdminConf() {
        mkdir(path("admin").c_str(), 0755);
        conf.admin_conf_path = ap_pstrdup(req.p, path("admin/admin.conf").c_str());
        write("admin/admin.conf",
              "Port 8008\n<AdminRoot /srv/a>\nAdminAlias \"old one\"\nTargetServerConfig "
              "/srv/a/httpd.conf\n</AdminRoot>\n<AdminRoot /srv/b>\nAdminAlias kept\n"
              "TargetServerConfig /srv/b/httpd.conf\n</AdminRoot>\nLogLevel info\n");
        st.root = ap_pstrdup(req.p, "probe");
        st.cont = ap_pstrdup(req.p, "&");
        r->method_number = M_POST;
    }
    static void install(const char* name, const char* file) {
        pyxplat::ServiceManager* m = nullptr;
        ASSERT_EQ(0, pyxplat::service_manager_open(&m));
        pyxplat::ServiceConfig c;
        c.binaryPathName = "\"" + httpcoretest::apache_binary() + "\"";
        pyxplat::Service* s = nullptr;
        ASSERT_EQ(0, pyxplat::service_create(m, name, c, nullptr, &s));
        pyxplat::service_close(s);
        pyxplat::service_manager_close(m);
        ASSERT_EQ(0, ap_registry_set_service_conf(file, name));
    }
    std::string stored(const char* name) {
        char buf[1024];
        return ap_registry_get_service_conf(req.p, buf, sizeof buf, name) == 0 ? buf : "";
    }
};

TEST(AdminRoots, WriteRebuildsTheSectionsAndTheirServices) {
    AdminConf a;
    AdminConf::install("oldone", "/srv/a/httpd.conf");
    AdminConf::install("kept", "/srv/b/httpd.conf");
    a.r->args =
        ap_pstrdup(a.req.p,
                   "mrservers=%7Bkept+/srv/b+/srv/b/new.conf+%22%22+%22%22%7D"
                   "%7B%22new+one%22+/srv/c+/srv/c/httpd.conf+res.conf+%22%22+%220+/srv/d%22+"
                   "%221+/srv/e+f%22%7D");
    ASSERT_EQ(0, ac_process_form_data(a.r, nullptr, &a.st, 1)) << a.report();
    EXPECT_EQ(
        "Port 8008\n<AdminRoot /srv/b>\nAdminAlias kept\nTargetServerConfig /srv/b/new.conf\n"
        "</AdminRoot>\n<AdminRoot /srv/c>\nAdminAlias \"new one\"\nTargetServerConfig "
        "/srv/c/httpd.conf\nTargetResourceConfig res.conf\nAdminAllowDir /srv/d\n"
        "AdminAllowDir \"/srv/e f\" deep\n</AdminRoot>\nLogLevel info\n",
        a.read("admin/admin.conf"));
    EXPECT_FALSE(ac_service_exists("oldone"));
    EXPECT_TRUE(ac_service_exists("kept"));
    EXPECT_EQ("/srv/b/new.conf", a.stored("kept"));
    EXPECT_TRUE(ac_service_exists("newone"));
    EXPECT_EQ("/srv/c/httpd.conf", a.stored("newone"));
}

TEST(AdminRoots, RefusedItemsChangeNothing) {
    struct Case {
        const char* name;
        const char* args;
        std::string report;
    } cases[] = {
        {"fewer than five words", "mrservers=%7Ba+/srv/a%7D",
         "AC_E_BAD_FORM_DATA WriteAdminDirectives"},
        {"a line break in a value",
         "mrservers=%7Ba+/srv/a+%22x%0AAdminAllowDir+/%22+%22%22+%22%22%7D",
         "AC_E_BAD_FORM_DATA WriteAdminDirectives"},
    };
    for (const Case& c : cases) {
        AdminConf a;
        std::string before = a.read("admin/admin.conf");
        a.r->args = ap_pstrdup(a.req.p, c.args);
        EXPECT_EQ(-1, ac_process_form_data(a.r, nullptr, &a.st, 1)) << c.name;
        EXPECT_EQ(c.report, a.report()) << c.name;
        EXPECT_EQ(before, a.read("admin/admin.conf")) << c.name;
    }
}

// The target program itself under the page's commands: its service, its
// process id across a restart, its new port.
TEST(TargetControl, RealTargetThroughItsService) {
    pyxtest::PlatformSandbox sandbox;
    httpcoretest::Server target;
    AdminSession s;
    symlink(httpcoretest::apache_binary().c_str(), target.file("apache").c_str());
    s.root.server_root = ap_pstrdup(s.req.p, target.root().c_str());
    s.allow.path = s.root.server_root;
    s.root.server_config = ap_pstrdup(s.req.p, target.conf_path().c_str());
    AdminConf::install("probe", target.conf_path().c_str());
    ac_obj* tree =
        ac_build_tree(s.r, target.root().c_str(), target.conf_path().c_str(), nullptr, nullptr);
    ASSERT_NE(nullptr, tree) << s.report();
    ac_state st{};
    st.root = ap_pstrdup(s.req.p, "probe");
    st.cont = ap_pstrdup(s.req.p, "&");
    s.r->method_number = M_POST;
    auto command = [&](const char* c) {
        ac_reset_report();
        s.r->args = ap_pstrdup(s.req.p, (std::string("sscommand=") + c).c_str());
        return ac_write_field(s.r, tree, ac_find_form_field("sscommand"), &st);
    };
    auto port = [&] {
        std::string log = target.error_log();
        size_t at = log.rfind("listening on 127.0.0.1 port ");
        return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 28);
    };
    auto answers = [&] {
        int rc = 1;
        httpcoretest::curl("-s -o /dev/null http://127.0.0.1:" + std::to_string(port()) + "/", &rc);
        return rc == 0;
    };
    EXPECT_EQ(0, command("start"));
    EXPECT_EQ("AC_E_START_OK DoRestart", s.report());
    EXPECT_TRUE(answers()) << target.error_log();
    std::string query;
    pyxtest::run(pyxtest::bin_dir() + "/scctl query probe", &query);
    EXPECT_NE(std::string::npos, query.find("RUNNING")) << query;
    EXPECT_EQ(-1, command("start"));
    EXPECT_EQ("AC_E_START_RUNNING DoRestart", s.report());
    std::string pid = pyxtest::read_file(target.file("logs/httpd.pid"));
    EXPECT_EQ(0, command("restart"));
    EXPECT_EQ("AC_E_RESTART_OK DoRestart", s.report());
    EXPECT_EQ(pid, pyxtest::read_file(target.file("logs/httpd.pid")));
    EXPECT_TRUE(answers()) << target.error_log();
    EXPECT_EQ(0, command("stop"));
    EXPECT_EQ("AC_E_STOP_OK DoRestart", s.report());
    EXPECT_EQ(-1, command("stop"));
    EXPECT_EQ("AC_E_STOP_STOPPED DoRestart", s.report());
    // A configuration the program refuses is not started.
    pyxtest::write_file(target.conf_path(), pyxtest::read_file(target.conf_path()) + "Bogus x\n");
    EXPECT_EQ(-1, command("start"));
    EXPECT_EQ("AC_E_VERIFY_ERROR DoRestart", s.report());
    EXPECT_EQ(2, s.severity());
}

}  // namespace
