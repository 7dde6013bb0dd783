#include "qvlconfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qvlprops.h"
#include "qvltest.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A store for one test, destroyed with it.
struct Store {
    explicit Store(const Pairs& pairs) : props(make_store(pairs)) {}
    ~Store() { destroy_properties(props, nullptr); }
    qvl_props* props;
};

}  // namespace

TEST(ConfigPath, JoinsWithOneSlash) {
    struct Case {
        const char* name;
        const char* dir;
        const char* file;
        int size;
        int result;
        const char* expected;
    } cases[] = {
        {"trailing slash", "/opt/lib/", "routercore.dll", 260, 0, "/opt/lib/routercore.dll"},
        {"no trailing slash", "/opt/lib", "routercore.dll", 260, 0, "/opt/lib/routercore.dll"},
        {"a final backslash does not count", "/opt/lib\\", "x.dll", 260, 0, "/opt/lib\\/x.dll"},
        {"exactly length + 2 is too small", "/a", "b", 5, 4, ""},
        {"length + 3 fits", "/a", "b", 6, 0, "/a/b"},
        {"an empty directory gives the name", "", "x.dll", 260, 0, "x.dll"},
    };
    for (const Case& c : cases) {
        char buffer[260] = "junk";
        int size = c.size;
        EXPECT_EQ(c.result, make_path_in_dir(buffer, &size, c.dir, c.file)) << c.name;
        EXPECT_STREQ(c.expected, buffer) << c.name;
        EXPECT_EQ(c.size, size) << c.name << ": the size is not changed";
    }
}

TEST(ConfigScalars, ValuesAndDefaults) {
    Store set({{"qvl.connection.inet.retries", "3"},
               {"qvl.connection.domain.retries", "2k"},
               {"qvl.failure.retry_timer", "30"},
               {"qvl.commonservice.ping", "true"},
               {"qvl.refresh.interval", "5"},
               {"qvl.single.thread", "1"},
               {"qvl.security.enabled", "false"},
               {"qvl.session.affinity", "no"},
               {"qvl.sessionid.length", "16"},
               {"qvl.srvgrp.q.ss", "1M"},
               {"qvl.srvgrp.q.oss", "400k"},
               {"qvl.srvgrp.q.ms", "8m"},
               {"qvl.srvgrp.q.mx", "64M"},
               {"qvl.srvgrp.q.classgc", "TRUE"},
               {"qvl.srvgrp.q.asyncgc", "1"},
               {"qvl.srvgrp.q.verify", "true"},
               {"qvl.srvgrp.q.debug", "true"},
               {"qvl.srvgrp.q.debug.port", "8000"},
               {"qvl.srvgrp.q.verbosegc", "true"},
               {"qvl.srvgrp.q.verbose", "true"},
               {"qvl.srvgrp.q.use.system.classpath", "true"},
               {"qvl.srvgrp.q.keepaffinity", "false"}});
    Store empty(Pairs{});
    using Global = std::function<int(qvl_props*, int*)>;
    using Queue = std::function<int(qvl_props*, const char*, int*)>;
    struct Case {
        const char* name;
        Global global;
        Queue queue;
        int when_set;
        int by_default;
    } cases[] = {
        {"inet retries",
         [](qvl_props* s, int* o) { return cfg_get_inet_conn_retries(s, o, nullptr); }, nullptr, 3,
         1},
        {"domain retries",
         [](qvl_props* s, int* o) { return cfg_get_domain_conn_retries(s, o, nullptr); }, nullptr,
         2048, 1},
        {"failure timer",
         [](qvl_props* s, int* o) { return cfg_get_qvl_failure_timer(s, o, nullptr); }, nullptr, 30,
         0},
        {"ping mode", [](qvl_props* s, int* o) { return cfg_get_is_in_ping_mode(s, o, nullptr); },
         nullptr, 1, 0},
        {"refresh", [](qvl_props* s, int* o) { return cfg_get_refresh_interval(s, o, nullptr); },
         nullptr, 5, 10},
        {"single thread",
         [](qvl_props* s, int* o) { return cfg_get_is_single_threaded_servlets(s, o, nullptr); },
         nullptr, 1, 0},
        {"security",
         [](qvl_props* s, int* o) { return cfg_get_is_using_qvl_security(s, o, nullptr); }, nullptr,
         0, 1},
        {"affinity", [](qvl_props* s, int* o) { return cfg_get_session_affinity(s, o, nullptr); },
         nullptr, 0, 1},
        {"session id length",
         [](qvl_props* s, int* o) { return cfg_get_session_id_length(s, o, nullptr); }, nullptr, 16,
         23},
        {".ss", nullptr,
         [](qvl_props* s, const char* q, int* o) {
             return cfg_get_native_stack_sz(s, q, o, nullptr);
         },
         1048576, 0},
        {".oss", nullptr,
         [](qvl_props* s, const char* q, int* o) {
             return cfg_get_java_stack_sz(s, q, o, nullptr);
         },
         409600, 0},
        {".ms", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_min_heap_sz(s, q, o, nullptr); },
         8388608, 0},
        {".mx", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_max_heap_sz(s, q, o, nullptr); },
         67108864, 0},
        {".classgc", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_class_gc(s, q, o, nullptr); },
         1, 0},
        {".asyncgc", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_async_gc(s, q, o, nullptr); },
         1, 0},
        {".verify", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_verify(s, q, o, nullptr); },
         1, 0},
        {".debug", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_debug(s, q, o, nullptr); }, 1,
         0},
        {".debug.port", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_debug_port(s, q, o, nullptr); },
         8000, 0},
        {".verbosegc", nullptr,
         [](qvl_props* s, const char* q, int* o) {
             return cfg_get_use_verbose_gc(s, q, o, nullptr);
         },
         1, 0},
        {".verbose", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_verbose(s, q, o, nullptr); },
         1, 0},
        {".use.system.classpath", nullptr,
         [](qvl_props* s, const char* q, int* o) { return cfg_get_use_sys_cp(s, q, o, nullptr); },
         1, 0},
        {".keepaffinity", nullptr,
         [](qvl_props* s, const char* q, int* o) {
             return cfg_get_is_keep_session_affinity_interface(s, q, o, nullptr);
         },
         0, 1},
    };
    for (const Case& c : cases) {
        int out = -99;
        EXPECT_EQ(0, c.global ? c.global(set.props, &out) : c.queue(set.props, "q", &out))
            << c.name;
        EXPECT_EQ(c.when_set, out) << c.name;
        out = -99;
        EXPECT_EQ(0, c.global ? c.global(empty.props, &out) : c.queue(empty.props, "q", &out))
            << c.name;
        EXPECT_EQ(c.by_default, out) << c.name << " by default";
        EXPECT_EQ(3, c.global ? c.global(nullptr, &out) : c.queue(set.props, nullptr, &out))
            << c.name;
    }
}

TEST(ConfigArguments, AMissingArgumentIsReportedByTheAccessorsName) {
    Store s(Pairs{});
    Capture log(15);
    int out;
    char buffer[8];
    int size = sizeof buffer;
    const char* text;
    EXPECT_EQ(3, cfg_get_inet_conn_retries(nullptr, &out, log.sink()));
    EXPECT_EQ(3, cfg_get_domain_conn_retries(s.props, nullptr, log.sink()));
    EXPECT_EQ(3, cfg_get_qvl_failure_timer(nullptr, &out, log.sink()));
    EXPECT_EQ(3, cfg_get_java_lib(s.props, "q", nullptr, &size, 0, log.sink()));
    EXPECT_EQ(3, cfg_get_names_of_se_inters(s.props, nullptr, nullptr, log.sink()));
    EXPECT_EQ(3, cfg_get_remote_clone_port(s.props, "q", 0, &out, log.sink()));
    EXPECT_EQ(3, cfg_get_jit_raw(s.props, "q", nullptr, log.sink()));
    EXPECT_EQ(3, cfg_get_string_item(s.props, "k", "d", buffer, nullptr, log.sink()));
    // A queue name that makes the key longer than its buffer is refused, not cut.
    EXPECT_EQ(3, cfg_get_java_cp_raw(s.props, std::string(250, 'q').c_str(), &text, log.sink()));
    ASSERT_EQ(9u, log.records().size());
    for (const auto& r : log.records()) EXPECT_EQ(9, r.first) << r.second;
    EXPECT_EQ(
        "Invalid parameters for cfg_get_inet_conn_retries()\n"
        "Invalid parameters for cfg_get_domain_conn_retries()\n"
        "Invalid parameters for cfg_get_qvl_failure_timer()\n"
        "Invalid parameters for xxx\n"
        "Invalid parameters for xxx\n"
        "Invalid parameters for cfg_get_remote_clone_port\n"
        "Invalid parameters for cfg_get_jit_raw\n"
        "Invalid parameters for cfg_get_string_item\n"
        "Invalid parameters for cfg_get_java_cp_raw\n",
        log.text());
}

TEST(ConfigText, StringItemsAndRawTexts) {
    Store s({{"k", "value"},
             {"qvl.srvgrp.q.compiler", "symcjit"},
             {"server.root", "/srv"},
             {"qvl.srvgrp.q.affinityidname", "JSESSIONID"}});
    char buffer[16];
    int size = 5;
    EXPECT_EQ(4, cfg_get_string_item(s.props, "k", nullptr, buffer, &size, nullptr));
    EXPECT_EQ(6, size) << "the size needed";
    EXPECT_EQ(0, cfg_get_string_item(s.props, "k", nullptr, buffer, &size, nullptr));
    EXPECT_STREQ("value", buffer);
    size = sizeof buffer;
    EXPECT_EQ(0, cfg_get_string_item(s.props, "x", "dflt", buffer, &size, nullptr));
    EXPECT_STREQ("dflt", buffer);
    EXPECT_EQ(1, cfg_get_string_item(s.props, "x", nullptr, buffer, &size, nullptr));

    EXPECT_EQ(0, cfg_get_session_id_name_interface(s.props, "q", buffer, &size, nullptr));
    EXPECT_STREQ("JSESSIONID", buffer);
    EXPECT_EQ(0, cfg_get_session_id_name_interface(s.props, "p", buffer, &size, nullptr));
    EXPECT_STREQ("sesessionid", buffer);

    const char* text = "junk";
    EXPECT_EQ(0, cfg_get_jit_raw(s.props, "q", &text, nullptr));
    EXPECT_STREQ("symcjit", text);
    EXPECT_EQ(0, cfg_get_java_cp_raw(s.props, "q", &text, nullptr));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(0, cfg_get_java_libpath_raw(s.props, "q", &text, nullptr));
    EXPECT_EQ(nullptr, text);
    EXPECT_EQ(0, cfg_get_server_root_raw(s.props, "", &text, nullptr));
    EXPECT_STREQ("/srv", text);
}

TEST(ConfigWords, TransportTypesAndSelectionModels) {
    Store s({{"qvl.srvgrp.f.type", "fastlink"},
             {"qvl.srvgrp.j.type", "JNI"},
             {"qvl.srvgrp.m.type", "MsJvm"},
             {"qvl.srvgrp.i.type", "IIOP"},
             {"qvl.srvgrp.t.type", "TCP"},
             {"qvl.srvgrp.r.clone.selection", "Random"},
             {"qvl.srvgrp.o.clone.selection", "ROUNDROBIN"},
             {"qvl.srvgrp.x.clone.selection", "rr"}});
    struct Case {
        const char* queue;
        int result;
        int type;
    } types[] = {{"f", 0, 1}, {"j", 0, 0}, {"m", 0, 2}, {"i", 0, 3}, {"t", 2, -1}, {"none", 1, -1}};
    for (const Case& c : types) {
        Capture log(8);
        int type = -1;
        EXPECT_EQ(c.result, cfg_get_interface_type_by_name(s.props, c.queue, &type, log.sink()))
            << c.queue;
        EXPECT_EQ(c.type, type) << c.queue;
        EXPECT_EQ(c.result == 1 ? "cfg_get_interface_type_by_name: property qvl.srvgrp.none.type "
                                  "is missing\n"
                                : "",
                  log.text())
            << c.queue;
    }
    Case models[] = {{"r", 0, 1}, {"o", 0, 0}, {"absent", 0, 0}, {"x", 2, -1}};
    for (const Case& c : models) {
        int model = -1;
        EXPECT_EQ(c.result,
                  cfg_get_clone_selection_model_interface(s.props, c.queue, &model, nullptr))
            << c.queue;
        EXPECT_EQ(c.type, model) << c.queue;
    }
}

TEST(ConfigClones, CountsHostsPortsTypesAndFactors) {
    Store s({{"qvl.srvgrp.q.clonescount", "3"},
             {"qvl.srvgrp.z.clonescount", "0"},
             {"qvl.srvgrp.q.clone1.host", "engine.invalid"},
             {"qvl.srvgrp.q.clone1.port", "8081"},
             {"qvl.srvgrp.q.clone2.port", "0"},
             {"qvl.srvgrp.q.clone1.type", "remote"},
             {"qvl.srvgrp.q.clone2.type", "remote_java"},
             {"qvl.srvgrp.q.clone3.type", "Remote"},
             {"qvl.srvgrp.q.clone1.lbf", "10.1"},
             {"qvl.srvgrp.q.clone2.lbf", "10.2"},
             {"qvl.srvgrp.q.clone3.lbf", "0.05"},
             {"qvl.srvgrp.q.clone4.lbf", "0.1"},
             {"qvl.srvgrp.q.clone5.lbf", "fast"},
             {"qvl.srvgrp.q.clone6.lbf", "nan"}});
    Capture log(8);
    int count = 0;
    EXPECT_EQ(0, cfg_get_num_of_clones_in_queue(s.props, "q", &count, log.sink()));
    EXPECT_EQ(3, count);
    EXPECT_EQ(0, cfg_get_num_of_clones_in_queue(s.props, "absent", &count, log.sink()));
    EXPECT_EQ(1, count);
    EXPECT_EQ(1, cfg_get_num_of_clones_in_queue(s.props, "z", &count, log.sink()));

    char host[32];
    int size = sizeof host;
    EXPECT_EQ(0, cfg_get_remote_clone_dns(s.props, "q", 1, host, &size, log.sink()));
    EXPECT_STREQ("engine.invalid", host);
    EXPECT_EQ(15, size) << "the size always receives length + 1";
    size = sizeof host;
    EXPECT_EQ(0, cfg_get_remote_clone_dns(s.props, "q", 2, host, &size, log.sink()));
    EXPECT_STREQ("localhost", host);
    size = 9;
    EXPECT_EQ(4, cfg_get_remote_clone_dns(s.props, "q", 2, host, &size, log.sink()));
    EXPECT_EQ(10, size);

    int port = -1;
    EXPECT_EQ(0, cfg_get_remote_clone_port(s.props, "q", 1, &port, log.sink()));
    EXPECT_EQ(8081, port);
    EXPECT_EQ(1, cfg_get_remote_clone_port(s.props, "q", 2, &port, log.sink()));
    EXPECT_EQ(1, cfg_get_remote_clone_port(s.props, "q", 3, &port, log.sink()));

    int remote = -1;
    EXPECT_EQ(0, cfg_get_is_clones_remote(s.props, "q", 1, &remote, log.sink()));
    EXPECT_EQ(1, remote);
    EXPECT_EQ(0, cfg_get_is_clones_remote(s.props, "q", 2, &remote, log.sink()));
    EXPECT_EQ(1, remote);
    EXPECT_EQ(0, cfg_get_is_clones_remote(s.props, "q", 3, &remote, log.sink()));
    EXPECT_EQ(0, remote) << "the words are compared with case";
    EXPECT_EQ(1, cfg_get_is_clones_remote(s.props, "q", 4, &remote, log.sink()));

    struct Factor {
        int clone;
        int result;
        double value;
    } factors[] = {{1, 0, 10.1f}, {2, 1, 0}, {3, 1, 0},  {4, 0, 0.1f},
                   {5, 0, 1.0},   {6, 1, 0}, {7, 0, 1.0}};
    for (const Factor& f : factors) {
        double lbf = 0;
        EXPECT_EQ(f.result, cfg_get_clone_lbf(s.props, "q", f.clone, &lbf, log.sink()))
            << "clone " << f.clone;
        if (f.result == 0) {
            EXPECT_DOUBLE_EQ(f.value, lbf) << "clone " << f.clone;
        }
    }
    EXPECT_EQ(
        "cfg_get_num_of_clones_in_queue: property qvl.srvgrp.z.clonescount is missing\n"
        "cfg_get_remote_clone_port: property qvl.srvgrp.q.clone2.port is missing\n"
        "cfg_get_remote_clone_port: property qvl.srvgrp.q.clone3.port is missing\n"
        "cfg_get_is_clones_remote: property qvl.srvgrp.q.clone4.type is missing\n"
        "cfg_get_clone_lbf: property qvl.srvgrp.q.clone2.lbf is missing\n"
        "cfg_get_clone_lbf: property qvl.srvgrp.q.clone3.lbf is missing\n"
        "cfg_get_clone_lbf: property qvl.srvgrp.q.clone6.lbf is missing\n",
        log.text());
}

TEST(ConfigQueues, TheAdminQueueThenTheServerGroups) {
    struct Case {
        const char* name;
        Pairs pairs;
        int count_result;
        int count;
        int names_result;
        std::vector<std::string> names;
        std::string messages;
    } cases[] = {
        {"blanks and empty names between commas",
         {{"qvl.adminqueue", "admin"}, {"qvl.srvgrp", "a, b,,c"}},
         0,
         4,
         0,
         {"admin", "a", "b", "c"},
         ""},
        {"no server groups", {{"qvl.adminqueue", "admin"}}, 0, 1, 0, {"admin"}, ""},
        {"only separators",
         {{"qvl.adminqueue", "admin"}, {"qvl.srvgrp", ", "}},
         0,
         1,
         1,
         {"admin"},
         "cfg_get_names_of_se_inters: malloc error or empty property\n"},
        {"no admin queue",
         {{"qvl.srvgrp", "a"}},
         1,
         0,
         1,
         {},
         "cfg_get_num_of_se_inters: can not locate [qvl.adminqueue]\n"
         "cfg_get_names_of_se_inters: can not locate [qvl.adminqueue]\n"},
    };
    for (const Case& c : cases) {
        Store s(c.pairs);
        Capture log(8);
        int count = 0;
        EXPECT_EQ(c.count_result, cfg_get_num_of_se_inters(s.props, &count, log.sink())) << c.name;
        EXPECT_EQ(c.count, count) << c.name;
        char buffer[256];
        qvl_pool pool;
        pool_init(&pool, buffer, sizeof buffer);
        std::vector<char*> names(8, nullptr);
        EXPECT_EQ(c.names_result,
                  cfg_get_names_of_se_inters(s.props, names.data(), &pool, log.sink()))
            << c.name;
        for (size_t i = 0; i < c.names.size(); ++i) {
            ASSERT_NE(nullptr, names[i]) << c.name << " name " << i;
            EXPECT_EQ(c.names[i], names[i]) << c.name << " name " << i;
        }
        EXPECT_EQ(c.messages, log.text()) << c.name;
        pool_destroy(&pool);
    }

    Store run(Pairs{{"qvl.srvgrp.runsqueue", "runner"}});
    Store none(Pairs{});
    char buffer[16];
    int size = sizeof buffer;
    EXPECT_EQ(0, cfg_get_name_of_run_servlet_queue(run.props, buffer, &size, nullptr));
    EXPECT_STREQ("runner", buffer);
    Capture log(8);
    EXPECT_EQ(1, cfg_get_name_of_run_servlet_queue(none.props, buffer, &size, log.sink()));
    EXPECT_EQ("cfg_get_name_of_run_servlet_queue: can not locate [qvl.srvgrp.runsqueue]\n",
              log.text());
}

TEST(ConfigPaths, LibrariesExecutablesAndFiles) {
    Store s({{"qvl.library.path", "/opt/orvo/bin/"},
             {"qvl.logs.dir", "/var/log/my logs"},
             {"qvl.tmp.dir", "/var/tmp/orvo"},
             {"qvl.library.out", "mylink.dll"},
             {"qvl.srvgrp.q.java.path", "/jdk/bin"},
             {"qvl.srvgrp.q.java.debugexe", "jdb"},
             {"qvl.srvgrp.q.java.libpath", "/jdk/lib/"},
             {"qvl.srvgrp.q.library", "jvm.dll"},
             {"qvl.srvgrp.q.stub", "mystub.dll"},
             {"qvl.srvgrp.p.java.libpath", "/jdk/lib"}});
    Store bare(Pairs{{"qvl.library.path", "/opt/lib\\"}});
    Store empty(Pairs{});
    using Get = std::function<int(char*, int*, qvl_logger*)>;
    struct Case {
        const char* name;
        Get get;
        int result;
        const char* expected;
        const char* message;
    } cases[] = {
        {"router library by default",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_qvl_commonserv_lib(s.props, b, n, l);
         },
         0, "/opt/orvo/bin/routercore.dll", ""},
        {"a final backslash is not a separator",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_qvl_commonserv_lib(bare.props, b, n, l);
         },
         0, "/opt/lib\\/routercore.dll", ""},
        {"no library path",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_qvl_commonserv_lib(empty.props, b, n, l);
         },
         1, "", "cfg_get_qvl_lib: can not locate [qvl.library.path]\n"},
        {"a configured library",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_qvl_lib(s.props, QVL_KEY_LIBRARY_OUT, QVL_DEFAULT_LIBRARY_OUT, b, n, l);
         },
         0, "/opt/orvo/bin/mylink.dll", ""},
        {"a default library",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_qvl_lib(s.props, QVL_KEY_LIBRARY_IIOP, QVL_DEFAULT_LIBRARY_IIOP, b, n,
                                    l);
         },
         0, "/opt/orvo/bin/iioplink.dll", ""},
        {"stub library",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_stub_lib(s.props, "q", b, n, l); }, 0,
         "/opt/orvo/bin/mystub.dll", ""},
        {"stub library by default",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_stub_lib(s.props, "p", b, n, l); }, 0,
         "/opt/orvo/bin/connjni.dll", ""},
        {"java executable",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_exe(s.props, "q", b, n, 0, l); },
         0, "/jdk/bin/java.exe", ""},
        {"debug java executable",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_exe(s.props, "q", b, n, 1, l); },
         0, "/jdk/bin/jdb", ""},
        {"no java path",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_exe(s.props, "p", b, n, 1, l); },
         1, "", "cfg_get_java_exe: no java path given.\n"},
        {"java library",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_lib(s.props, "q", b, n, 0, l); },
         0, "/jdk/lib/jvm.dll", ""},
        {"no debug java library",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_lib(s.props, "q", b, n, 1, l); },
         1, "", "cfg_get_java_lib: no java lib name given.\n"},
        {"no java library path",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_java_lib(s.props, "x", b, n, 0, l); },
         1, "", "cfg_get_java_lib: no java libpath given.\n"},
        {"trace log",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_trace_log_file(s.props, b, n, l); },
         0, "/var/log/my logs/trace.log", ""},
        {"no logs directory",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_trace_log_file(empty.props, b, n, l);
         },
         1, "", "cfg_get_file_in_logs_dir: property qvl.logs.dir is missing\n"},
        {"queues file",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_queues_props_file(s.props, b, n, l);
         },
         0, "/var/tmp/orvo/queues.properties", ""},
        {"rules file",
         [&](char* b, int* n, qvl_logger* l) { return cfg_get_rules_props_file(s.props, b, n, l); },
         0, "/var/tmp/orvo/rules.properties", ""},
        {"vhosts file",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_vhosts_props_file(s.props, b, n, l);
         },
         0, "/var/tmp/orvo/vhosts.properties", ""},
        {"no tmp directory",
         [&](char* b, int* n, qvl_logger* l) {
             return cfg_get_vhosts_props_file(empty.props, b, n, l);
         },
         1, "", "cfg_get_file_in_tmp_dir: property qvl.tmp.dir is missing\n"},
    };
    for (const Case& c : cases) {
        char buffer[260] = "";
        int size = sizeof buffer;
        Capture log(8);
        EXPECT_EQ(c.result, c.get(buffer, &size, log.sink())) << c.name;
        EXPECT_STREQ(c.expected, buffer) << c.name;
        EXPECT_EQ(c.message, log.text()) << c.name;
    }
    // The joined path needs its length + 2 bytes and one more.
    std::string path = "/opt/orvo/bin/routercore.dll";
    char buffer[64];
    int size = static_cast<int>(path.size()) + 1;
    EXPECT_EQ(4, cfg_get_qvl_commonserv_lib(s.props, buffer, &size, nullptr));
}

TEST(ConfigCommandLine, ConfiguredOrServerRoot) {
    Store s({{"qvl.srvgrp.q.cmdline", "-Dx=1 -Dy=2"}, {"server.root", "/srv/root"}});
    Store noroot(Pairs{});
    struct Case {
        const char* name;
        qvl_props* store;
        const char* queue;
        int size;
        int result;
        const char* expected;
        const char* messages;
    } cases[] = {
        {"configured", s.props, "q", 13, 0, "-Dx=1 -Dy=2", ""},
        {"configured, one byte to spare is too short", s.props, "q", 12, 1, "",
         "cfg_get_engine_cmd_line_params given buffer is short\n"},
        {"server root by default", s.props, "p", 23, 0, "serverRoot /srv/root",
         "cfg_get_engine_cmd_line_params: property qvl.srvgrp.p.cmdline is missing\n"},
        {"server root, too short", s.props, "p", 22, 1, "",
         "cfg_get_engine_cmd_line_params: property qvl.srvgrp.p.cmdline is missing\n"
         "cfg_get_engine_cmd_line_params: given buffer is short\n"},
        {"no server root", noroot.props, "p", 100, 1, "",
         "cfg_get_engine_cmd_line_params: property qvl.srvgrp.p.cmdline is missing\n"
         "cfg_get_engine_cmd_line_params: property server.root is missing\n"},
    };
    for (const Case& c : cases) {
        char buffer[100] = "";
        int size = c.size;
        Capture log(8);
        EXPECT_EQ(c.result,
                  cfg_get_engine_cmd_line_params(c.store, c.queue, buffer, &size, log.sink()))
            << c.name;
        EXPECT_STREQ(c.expected, buffer) << c.name;
        EXPECT_EQ(c.messages, log.text()) << c.name;
    }
}

TEST(ConfigLevels, LevelListsWithTheirDefault) {
    struct Case {
        const char* name;
        bool present;
        std::string value;
        int result;
        int mask;
        std::string messages;
    } cases[] = {
        {"default", false, "", 0, 10, ""},
        {"words in any case", true, "error|Trace", 0, 9, ""},
        {"unknown word", true, "DEBUG", 1, 0,
         "cfg_get_plugin_log_level : Error parsing attribute DEBUG\n"},
        {"260 characters", true, "ERROR" + std::string(255, ' '), 0, 8, ""},
        {"261 characters", true, "ERROR" + std::string(256, ' '), 1, 0,
         "cfg_get_plugin_log_level: [qvl.plugin.log.level] is not available\n"},
    };
    for (const Case& c : cases) {
        Store s(c.present ? Pairs{{"qvl.plugin.log.level", c.value}} : Pairs{});
        Capture log(8);
        int mask = -1;
        EXPECT_EQ(c.result, cfg_get_plugin_log_level(s.props, &mask, log.sink())) << c.name;
        EXPECT_EQ(c.mask, mask) << c.name;
        EXPECT_EQ(c.messages, log.text()) << c.name;
    }
    Store native(Pairs{{"qvl.native.log.level", "WARNING,INFORM"}});
    int mask = 0;
    EXPECT_EQ(0, cfg_get_native_log_level(native.props, &mask, nullptr));
    EXPECT_EQ(6, mask);
}
