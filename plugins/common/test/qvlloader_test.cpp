#include "qvlloader.h"

#include <gtest/gtest.h>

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

struct LoaderTest : ::testing::Test {
    void SetUp() override { qvl::reset_transport_cache(); }
    void TearDown() override { qvl::reset_transport_cache(); }
    pyxtest::PlatformSandbox sandbox;
    Capture log;
};

// Queues of every type with their libraries in the build's directory.
Pairs queues(const std::string& library_dir, const Pairs& more = {}) {
    Pairs p = {{"qvl.library.path", library_dir},
               {"qvl.library.in.msjvm", "msjvmdouble.dll"},
               {"qvl.library.iiop", "iiopdouble.dll"},
               {"qvl.srvgrp.fast1.type", "FASTLINK"},
               {"qvl.srvgrp.fast1.clonescount", "1"},
               {"qvl.srvgrp.fast1.clone1.type", "local"},
               {"qvl.srvgrp.fast2.type", "FASTLINK"},
               {"qvl.srvgrp.fast2.clonescount", "1"},
               {"qvl.srvgrp.fast2.clone1.type", "local"},
               {"qvl.srvgrp.ms.type", "MSJVM"},
               {"qvl.srvgrp.badms.type", "MSJVM"},
               {"qvl.srvgrp.corba.type", "IIOP"},
               {"qvl.srvgrp.notype.clonescount", "1"}};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

}  // namespace

TEST_F(LoaderTest, QueuesAreValidatedThroughTheirTransport) {
    Store s(queues(pyxtest::bin_dir()));
    struct Case {
        const char* name;
        const char* queue;
        int result;
        const char* message;  // "" when none is expected
    } cases[] = {
        {"link client", "fast1", 0, ""},
        {"MSJVM double", "ms", 0, ""},
        {"IIOP double", "corba", 0, ""},
        {"a failing verify gives its code", "badms", 6,
         "Error : in qvlu_validate_queue_props_value, sei_verify_interface_configuration failed\n"},
        {"no type", "notype", 1,
         "Error : in qvlu_validate_queue_props_value, cfg_get_interface_type_by_name failed\n"},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(c.result, qvlu_validate_queue_props_value(s.props, c.queue, log.sink()))
            << c.name << "\n"
            << log.text();
        EXPECT_NE(std::string::npos,
                  log.text().find(std::string("Validating properties for queue named ") + c.queue +
                                  "..."))
            << c.name;
        EXPECT_NE(std::string::npos, log.text().find(c.message)) << c.name << "\n" << log.text();
    }
}

TEST_F(LoaderTest, OneLoadPerTransportType) {
    Store s(queues(pyxtest::bin_dir()));
    ASSERT_EQ(0, qvlu_validate_queue_props_value(s.props, "fast1", log.sink())) << log.text();
    ASSERT_EQ(0, qvlu_validate_queue_props_value(s.props, "fast2", log.sink())) << log.text();
    EXPECT_EQ(1, qvl::transport_loads());
    ASSERT_EQ(0, qvlu_validate_queue_props_value(s.props, "ms", log.sink()));
    ASSERT_EQ(6, qvlu_validate_queue_props_value(s.props, "badms", log.sink()));
    EXPECT_EQ(2, qvl::transport_loads());
}

TEST_F(LoaderTest, AMissingExportIsLookedUpAgain) {
    Store s(queues(pyxtest::bin_dir()));
    free(set_property(s.props, "qvl.library.in.msjvm", "noexport.dll", nullptr));
    const std::string path = pyxtest::bin_dir() + "/noexport.dll";
    for (int call = 1; call <= 2; ++call) {
        log.clear();
        sei_create_fn f = reinterpret_cast<sei_create_fn>(&log);
        EXPECT_EQ(1, qvlu_get_create_func_by_type(s.props, 2, &f, log.sink()));
        EXPECT_EQ(nullptr, f);
        EXPECT_NE(std::string::npos,
                  log.text().find("Error loading function pointer for [sei_create_se_interface] "
                                  "from [" +
                                  path + "]: Error 127\n"))
            << log.text();
        EXPECT_EQ(call, qvl::transport_loads());
    }
}

TEST_F(LoaderTest, AMissingLibraryGivesTheSystemCode) {
    pyxtest::TempDir empty;
    Store s(queues(empty.path()));
    // The default name, in a directory without it.
    free(set_property(s.props, "qvl.library.iiop", "iioplink.dll", nullptr));
    EXPECT_EQ(1, qvlu_validate_queue_props_value(s.props, "corba", log.sink()));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("in qvlu_get_create_func_by_type name of qvl lib is [" +
                                           empty.path() + "/iioplink.dll]\n"))
        << text;
    EXPECT_NE(std::string::npos, text.find("Error 126 loading transport layer library [" +
                                           empty.path() + "/iioplink.dll]: \n"))
        << text;
    EXPECT_NE(std::string::npos,
              text.find("Error : in qvlu_validate_queue_props_value, qvlu_get_create_func_by_type "
                        "failed\n"))
        << text;
}

TEST_F(LoaderTest, BadArguments) {
    Store s(queues(pyxtest::bin_dir()));
    sei_create_fn f = nullptr;
    qvl_init_fn init = nullptr;
    qvl_obj* obj = nullptr;
    se_init_data data{};
    struct Case {
        const char* name;
        int (*call)(qvl_props*, sei_create_fn*, qvl_init_fn*, qvl_obj**, se_init_data*,
                    qvl_logger*);
        const char* function;
    } cases[] = {
        {"type below 0",
         [](qvl_props* p, sei_create_fn* f, qvl_init_fn*, qvl_obj**, se_init_data*,
            qvl_logger* l) { return qvlu_get_create_func_by_type(p, -1, f, l); },
         "qvlu_get_create_func_by_type"},
        {"type above 3",
         [](qvl_props* p, sei_create_fn* f, qvl_init_fn*, qvl_obj**, se_init_data*,
            qvl_logger* l) { return qvlu_get_create_func_by_type(p, 4, f, l); },
         "qvlu_get_create_func_by_type"},
        {"no result",
         [](qvl_props* p, sei_create_fn*, qvl_init_fn*, qvl_obj**, se_init_data*,
            qvl_logger* l) { return qvlu_get_create_func_by_type(p, 1, nullptr, l); },
         "qvlu_get_create_func_by_type"},
        {"init func without store",
         [](qvl_props*, sei_create_fn*, qvl_init_fn* i, qvl_obj**, se_init_data*,
            qvl_logger* l) { return qvlu_get_qvl_init_func(nullptr, i, l); },
         "qvlu_get_qvl_init_func"},
        {"object without init data",
         [](qvl_props* p, sei_create_fn*, qvl_init_fn*, qvl_obj** o, se_init_data*,
            qvl_logger* l) { return qvlu_create_qvl_obj(p, o, nullptr, 2, l); },
         "qvlu_create_qvl_obj"},
        {"object without address",
         [](qvl_props* p, sei_create_fn*, qvl_init_fn*, qvl_obj**, se_init_data* d,
            qvl_logger* l) { return qvlu_create_qvl_obj(p, nullptr, d, 2, l); },
         "qvlu_create_qvl_obj"},
    };
    for (const Case& c : cases) {
        log.clear();
        EXPECT_EQ(3, c.call(s.props, &f, &init, &obj, &data, log.sink())) << c.name;
        ASSERT_EQ(1u, log.records().size()) << c.name;
        EXPECT_EQ(QVL_LOG_BAD_INPUT, log.records()[0].first) << c.name;
        EXPECT_EQ(std::string("Error : wrong input to ") + c.function + "\n",
                  log.records()[0].second)
            << c.name;
    }
}

TEST_F(LoaderTest, TheRouterIsLoadedOnEveryCall) {
    Store s(queues(pyxtest::bin_dir(), {{"qvl.commonserv.lib", "routercore.dll"}}));
    for (int call = 0; call < 2; ++call) {
        qvl_init_fn init = nullptr;
        EXPECT_EQ(0, qvlu_get_qvl_init_func(s.props, &init, log.sink())) << log.text();
        EXPECT_NE(nullptr, init);
    }
    EXPECT_NE(std::string::npos,
              log.text().find("in qvlu_get_qvl_init_func name of the qvl common lib is [" +
                              pyxtest::bin_dir() + "/routercore.dll]\n"));
}

TEST_F(LoaderTest, RouterFailures) {
    pyxtest::TempDir empty;
    struct Case {
        const char* name;
        std::string dir;
        std::string lib;
        std::string message;
    } cases[] = {
        {"no library", empty.path(), "routercore.dll",
         "Error 126 loading qvl router library [" + empty.path() + "/routercore.dll]: \n"},
        {"no qvl_init", pyxtest::bin_dir(), "noexport.dll",
         "Error loading function pointer for [qvl_init] from [" + pyxtest::bin_dir() +
             "/noexport.dll]: Error 127\n"},
    };
    for (const Case& c : cases) {
        Store s(Pairs{{"qvl.library.path", c.dir}, {"qvl.commonserv.lib", c.lib}});
        log.clear();
        qvl_obj* obj = nullptr;
        se_init_data data{};
        EXPECT_EQ(1, qvlu_create_qvl_obj(s.props, &obj, &data, 2, log.sink())) << c.name;
        EXPECT_EQ(nullptr, obj);
        EXPECT_NE(std::string::npos, log.text().find(c.message)) << c.name << "\n" << log.text();
        EXPECT_NE(std::string::npos,
                  log.text().find("Error : in qvlu_create_qvl_obj can not locate qvl init method\n"))
            << c.name;
    }
}
