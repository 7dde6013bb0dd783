// The in-process JVM transport on this machine's JDK. Every case runs in a
// process of its own (one JVM per process, never destroyed); the engine is
// the test class InProcSQEventSource, which answers through the request
// natives on the stubs built here and whose counters are read back by JNI.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "inprocjvm.h"
#include "inprocjvm_testutil.h"
#include "linktestlog.h"
#include "qvlprops.h"
#include "qvltest.h"
#include "testsupport.h"

using namespace inproctest;

namespace {

constexpr const char* kQueue = "jvm";

// ---- A request stub whose callbacks keep the response ----------------------

struct Reply {
    int status = 0;
    std::string reason;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string error;
    std::string request_body;
    size_t read_at = 0;
    std::vector<std::unique_ptr<char[]>> memory;
};

Reply* reply_of(qvl_request_stub* s) {
    return static_cast<Reply*>(s->context);
}

int cb_read(qvl_request_stub* s, char* buffer, int size, int* count) {
    Reply* r = reply_of(s);
    size_t n = std::min(static_cast<size_t>(size), r->request_body.size() - r->read_at);
    std::memcpy(buffer, r->request_body.data() + r->read_at, n);
    r->read_at += n;
    *count = static_cast<int>(n);
    return n == 0 ? QVL_EOF : QVL_SUCCESS;
}

int cb_write(qvl_request_stub* s, const char* data, int size, int* written) {
    reply_of(s)->body.append(data, static_cast<size_t>(size));
    *written = size;
    return QVL_SUCCESS;
}

int cb_prepare(qvl_request_stub* s, int status, const char* reason, const char** names,
               const char** values, int count) {
    Reply* r = reply_of(s);
    r->status = status;
    r->reason = reason ? reason : "";
    for (int i = 0; i < count; ++i) r->headers.emplace_back(names[i], values[i]);
    return QVL_SUCCESS;
}

int cb_send_error(qvl_request_stub* s, int status, const char* reason, const char* message) {
    Reply* r = reply_of(s);
    r->status = status;
    r->reason = reason ? reason : "";
    r->error = message ? message : "";
    return QVL_SUCCESS;
}

void* cb_malloc(qvl_request_stub* s, int size) {
    Reply* r = reply_of(s);
    r->memory.emplace_back(new char[static_cast<size_t>(size)]);
    return r->memory.back().get();
}

struct Request {
    std::string uri;
    std::string query;
    std::string body;
};

// One request through the interface: the operation's result and the reply.
int serve(se_interface* iface, const Request& req, Reply* reply, qvl_logger* logger,
          qvl_servlet_data* servlet = nullptr) {
    qvl_request_stub stub{};
    stub.version = 1;
    stub.context = reply;
    stub.scheme = "http";
    stub.method = req.body.empty() ? "GET" : "POST";
    stub.protocol = "HTTP/1.1";
    stub.req_uri = req.uri.c_str();
    stub.remote_addr = "127.0.0.1";
    stub.remote_host = "127.0.0.1";
    stub.query_string = req.query.empty() ? nullptr : req.query.c_str();
    stub.server_name = "localhost";
    stub.server_port = 80;
    stub.content_length = static_cast<int>(req.body.size());
    reply->request_body = req.body;
    stub.read = cb_read;
    stub.write = cb_write;
    stub.prepare_for_write = cb_prepare;
    stub.send_error = cb_send_error;
    stub.malloc = cb_malloc;
    return iface->mediate_service(iface, &stub, servlet, logger);
}

// ---- The engine's counters, read on a thread of their own --------------------

// A static field of the engine class; -1 when it cannot be read.
long long engine_field(JavaVM* jvm, const char* name, const char* sign) {
    long long value = -1;
    std::thread reader([&] {
        JNIEnv* env = nullptr;
        if (!jvm || jvm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK)
            return;
        jclass cls =
            env->FindClass("com/orvo/servlet/engine/qvllistener/serverqueue/InProcSQEventSource");
        jfieldID id = cls ? env->GetStaticFieldID(cls, name, sign) : nullptr;
        if (id)
            value =
                sign[0] == 'J' ? env->GetStaticLongField(cls, id) : env->GetStaticIntField(cls, id);
        env->ExceptionClear();
        jvm->DetachCurrentThread();
    });
    reader.join();
    return value;
}

long long engine_count(JavaVM* jvm, const char* name) {
    return engine_field(jvm, name, "I");
}

// The JVMs of this process (0 when no JVM library was ever loaded).
int jvm_count() {
    void* lib = dlopen(libjvm().c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return 0;
    using created_fn = jint (*)(JavaVM**, jsize, jsize*);
    auto created = reinterpret_cast<created_fn>(dlsym(lib, "JNI_GetCreatedJavaVMs"));
    JavaVM* vms[4];
    jsize n = 0;
    if (!created || created(vms, 4, &n) != JNI_OK)
        n = -1;
    dlclose(lib);
    return n;
}

// ---- The fixture ------------------------------------------------------------

struct InprocTest : ::testing::Test {
    pyxtest::PlatformSandbox sandbox;
    pyxtest::TempDir dir;
    SharedLog log;
    se_init_data init{};
    std::vector<qvl_props*> stores;

    InprocTest() {
        mkdir(dir.file("root").c_str(), 0755);
        init.version = 1;
        init.boot_props = "/srv/eng/boot.properties";
        init.logger = log.sink();
    }
    ~InprocTest() override {
        for (qvl_props* s : stores) destroy_properties(s, nullptr);
    }

    qvl_props* store(const Pairs& extra = {}) {
        stores.push_back(make_store(jni_queue(kQueue, dir.file("root"), extra)));
        return stores.back();
    }
    static inproc_jvm_state* state(se_interface* iface) {
        return static_cast<inproc_jvm_state*>(iface->state);
    }
    se_interface* create() {
        se_interface* iface = nullptr;
        EXPECT_EQ(0, sei_create_se_interface(&iface, store(), log.sink()));
        return iface;
    }
    int verify(se_interface* iface, qvl_props* s = nullptr) {
        return iface->verify(iface, kQueue, s ? s : store(), log.sink());
    }
    int init_op(se_interface* iface, qvl_props* s = nullptr) {
        return reinterpret_cast<sei_jvm_init_fn>(iface->init)(iface, kQueue, s ? s : store(),
                                                              log.sink());
    }
    // Created, verified, initialised and handed the init data.
    se_interface* running(qvl_props* s = nullptr) {
        se_interface* iface = create();
        EXPECT_EQ(0, verify(iface, s));
        EXPECT_EQ(0, init_op(iface, s)) << log.text();
        EXPECT_EQ(0, iface->pass_init_request(iface, &init, 1, log.sink())) << log.text();
        return iface;
    }
    std::string get(se_interface* iface, const std::string& what, int* rc = nullptr,
                    const std::string& query = "") {
        Reply reply;
        int result = serve(iface, {"/jvm/" + what, query, ""}, &reply, log.sink());
        if (rc)
            *rc = result;
        return reply.body;
    }
    // The engine JVM's input arguments, one per line, then its class path and
    // compiler properties.
    std::string args(se_interface* iface) { return get(iface, "args"); }
};

// ---- Start-up options, read back from the running JVM ---------------------

struct OptionCase {
    const char* name;
    Pairs keys;
    std::vector<std::string> present;  // lines of the JVM's arguments
    std::vector<std::string> absent;   // texts that no argument holds
};

std::ostream& operator<<(std::ostream& os, const OptionCase& c) {
    return os << c.name;
}

const OptionCase kOptionCases[] = {
    {"ss_1000_leaves_the_default", {{".ss", "1000"}}, {"-Xrs\n"}, {"-Xss"}},
    {"ss_1048576_is_passed_in_bytes", {{".ss", "1048576"}}, {"-Xss1048576\n"}, {}},
    {"ss_1m_is_the_same_size", {{".ss", "1m"}}, {"-Xss1048576\n"}, {}},
    {"ss_not_a_number_is_the_default", {{".ss", "big"}}, {}, {"-Xss"}},
    {"heap_sizes_in_bytes",
     {{".ms", "16m"}, {".mx", "64m"}},
     {"-Xms16777216\n", "-Xmx67108864\n"},
     {}},
    {"heap_of_1000_leaves_the_default", {{".ms", "1000"}, {".mx", "1000"}}, {}, {"-Xms", "-Xmx"}},
    {"oss_and_asyncgc_have_no_option",
     {{".oss", "1048576"}, {".asyncgc", "true"}},
     {},
     {"-Xoss", "async"}},
    {"no_compiler_passes_no_property", {}, {"java.compiler=null\n"}, {"-Djava.compiler"}},
    {"compiler_passes_exactly_that_property",
     {{".compiler", "quickjit"}},
     {"-Djava.compiler=quickjit\n", "java.compiler=quickjit\n"},
     {}},
    {"classgc_absent_disables_class_gc", {}, {"-Xnoclassgc\n"}, {}},
    {"classgc_true_keeps_class_gc", {{".classgc", "true"}}, {}, {"-Xnoclassgc"}},
    {"verify_absent_turns_verification_off", {}, {"-Xverify:none\n"}, {}},
    {"verify_true_keeps_the_default", {{".verify", "true"}}, {}, {"-Xverify"}},
    {"verbosegc_true", {{".verbosegc", "true"}}, {"-verbose:gc\n"}, {"-verbose:class"}},
    {"verbose_false_passes_nothing",
     {{".verbose", "false"}, {".verbosegc", "0"}},
     {},
     {"-verbose"}},
    {"class_path_and_signals",
     {},
     {std::string("java.class.path=") + INPROC_CLASSES + ":", "-Xrs\n"},
     {"-agentlib"}},
};

struct OptionTest : InprocTest, ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, ReachesTheJvm) {
    const OptionCase& c = GetParam();
    se_interface* iface = running(store(c.keys));
    std::string a = args(iface);
    ASSERT_FALSE(a.empty()) << log.text();
    for (const auto& p : c.present) EXPECT_TRUE(has(a, p)) << p << "\n" << a;
    for (const auto& p : c.absent) EXPECT_FALSE(has(a, p)) << p << "\n" << a;
    EXPECT_LE(count_of(a, "-Djava.compiler"), 1) << a;
    if (has(c.name, "oss")) {
        EXPECT_TRUE(has(log.text(), "has no option on this JVM, ignored\n")) << log.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, OptionTest, ::testing::ValuesIn(kOptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InprocTest, StackOf1001IsRefusedByThisJvm) {
    se_interface* iface = create();
    qvl_props* s = store({{".ss", "1001"}});
    ASSERT_EQ(0, verify(iface, s)) << log.text();
    EXPECT_EQ(1, init_op(iface, s));
    EXPECT_TRUE(has(log.text(), "Error from JNI_CreateJavaVM. Unable to create JVM.\n"))
        << log.text();
    EXPECT_EQ(0, state(iface)->initialised);
    EXPECT_EQ(nullptr, state(iface)->classpath);
}

// A free port of this machine, as the kernel hands one out.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof sa;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &n);
    close(fd);
    return ntohs(sa.sin_port);
}

TEST_F(InprocTest, TheDebuggerListensOnLoopbackOnly) {
    int port = free_port();
    se_interface* iface =
        running(store({{".debug", "true"}, {".debug.port", std::to_string(port)}}));
    std::string a = args(iface);
    EXPECT_TRUE(has(a, "-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=127.0.0.1:" +
                           std::to_string(port) + "\n"))
        << a;
    std::string listening;
    pyxtest::run("ss -ltnH", &listening);
    std::string suffix = ":" + std::to_string(port) + " ";
    std::vector<std::string> addresses;
    for (size_t at = 0; at < listening.size();) {
        size_t end = listening.find('\n', at);
        std::string line = listening.substr(at, end - at);
        at = end == std::string::npos ? listening.size() : end + 1;
        size_t hit = line.find(suffix);
        if (hit == std::string::npos)
            continue;
        size_t start = line.rfind(' ', hit);
        addresses.push_back(line.substr(start + 1, hit - start - 1));
    }
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, addresses) << listening;
}

// ---- Reference counts ---------------------------------------------------------

TEST_F(InprocTest, ASecondCreatorSharesTheRecordAndOnlyClearsItsPointer) {
    se_interface* first = running();
    se_interface* second = create();
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, state(second)->ref_count);
    JavaVM* jvm = state(second)->jvm;
    EXPECT_EQ(0, first->destroy(&first, log.sink()));
    EXPECT_EQ(nullptr, first);
    ASSERT_NE(nullptr, second->state);
    EXPECT_EQ(1, state(second)->ref_count);
    EXPECT_EQ(0, engine_count(jvm, "destroys"));
    int rc = -1;
    EXPECT_FALSE(get(second, "thread", &rc).empty());
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, second->destroy(&second, log.sink()));
    EXPECT_EQ(nullptr, second);
    EXPECT_EQ(1, engine_count(jvm, "destroys"));
    EXPECT_TRUE(has(log.text(), "Enterred qvl_destroy")) << log.text();
    EXPECT_TRUE(has(log.text(), "destroy : After the call to java\n"));
    EXPECT_EQ(1, jvm_count());
}

TEST_F(InprocTest, DestroyOfAnUninitialisedStateFreesIt) {
    se_interface* first = create();
    ASSERT_EQ(0, verify(first));
    EXPECT_EQ(1, state(first)->verified);
    se_interface* keep = first;
    EXPECT_EQ(0, first->destroy(&first, log.sink()));
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(nullptr, keep->state);
    se_interface* next = create();
    ASSERT_NE(nullptr, next->state);
    EXPECT_EQ(1, state(next)->ref_count);
    EXPECT_EQ(0, state(next)->verified);
    EXPECT_EQ(0, next->destroy(&next, log.sink()));
    EXPECT_EQ(0, jvm_count());
}

TEST_F(InprocTest, MissingArgumentsAnswer3) {
    Capture capture;
    se_interface* none = nullptr;
    EXPECT_EQ(3, sei_create_se_interface(nullptr, store(), capture.sink()));
    EXPECT_EQ(3, sei_create_se_interface(&none, nullptr, capture.sink()));
    ASSERT_EQ(2u, capture.records().size());
    EXPECT_EQ(QVL_LOG_ERROR | QVL_LOG_TRACE, capture.records()[0].first);
    EXPECT_EQ("Error : sei_create_se_interface NULL input\n", capture.records()[0].second);
    se_interface* iface = create();
    EXPECT_EQ(3, iface->destroy(nullptr, log.sink()));
    EXPECT_EQ(3, iface->destroy(&none, log.sink()));
    se_interface stateless = *iface;
    stateless.state = nullptr;
    EXPECT_EQ(3, iface->verify(&stateless, kQueue, store(), log.sink()));
    EXPECT_EQ(3, init_op(&stateless));
    EXPECT_EQ(3, iface->pass_init_request(&stateless, &init, 1, log.sink()));
    Reply reply;
    EXPECT_EQ(3, iface->mediate_service(nullptr, nullptr, nullptr, log.sink()));
    EXPECT_EQ(3, iface->verify(iface, kQueue, nullptr, log.sink()));
    EXPECT_TRUE(has(log.text(), "No bootstrap properties provided."));
    EXPECT_EQ(3,
              reinterpret_cast<sei_jvm_init_fn>(iface->init)(iface, kQueue, nullptr, log.sink()));
    EXPECT_TRUE(
        has(log.text(), "internal_sei_init_se_interface : No bootstrap properties provided."));
}

// ---- Order and verify ------------------------------------------------------------

TEST_F(InprocTest, InitOnANewStateAfterAnotherWasVerifiedStartsTheJvm) {
    se_interface* checked = create();
    ASSERT_EQ(0, verify(checked));
    ASSERT_EQ(0, checked->destroy(&checked, log.sink()));
    se_interface* iface = create();
    EXPECT_EQ(0, state(iface)->verified);
    EXPECT_EQ(0, init_op(iface)) << log.text();
    EXPECT_TRUE(has(log.text(), "Created Java VM.\n"));
    EXPECT_TRUE(
        has(log.text(),
            "internal_sei_init_se_interface : JNI Based interface to Halvane was generated\n"));
    // Initialised without a verify of its own: a second init is out of order.
    EXPECT_EQ(7, init_op(iface));
    EXPECT_EQ(0, verify(iface));
    EXPECT_EQ(0, init_op(iface));
    EXPECT_EQ(1, count_of(log.text(), "Enter start_jvm.\n"));
    EXPECT_EQ(1, jvm_count());
    EXPECT_EQ(1, engine_count(state(iface)->jvm, "instances"));
}

TEST_F(InprocTest, InitWhereNoVerifySucceededFails) {
    se_interface* iface = create();
    EXPECT_EQ(1, init_op(iface));
    EXPECT_TRUE(has(log.text(), "The function g_JNI_GetDefaultJavaVMInitArgs is failed\n"))
        << log.text();
    EXPECT_TRUE(has(log.text(), "internal_sei_init_se_interface : Exit ..."));
    EXPECT_EQ(0, state(iface)->initialised);
    EXPECT_EQ(nullptr, state(iface)->classpath);
    EXPECT_EQ(0, jvm_count());
}

TEST_F(InprocTest, InitAfterInitStartsNoSecondJvm) {
    se_interface* iface = create();
    ASSERT_EQ(0, verify(iface));
    ASSERT_EQ(0, init_op(iface)) << log.text();
    EXPECT_EQ(0, init_op(iface));
    EXPECT_EQ(1, count_of(log.text(), "Enter start_jvm.\n"));
    EXPECT_EQ(1, jvm_count());
}

TEST_F(InprocTest, CallsBeforeInitAnswer7) {
    se_interface* iface = create();
    ASSERT_EQ(0, verify(iface));
    Reply reply;
    EXPECT_EQ(7, serve(iface, {"/jvm/thread", "", ""}, &reply, log.sink()));
    EXPECT_EQ(7, iface->pass_init_request(iface, &init, 1, log.sink()));
    EXPECT_EQ(7, iface->pass_init_request(iface, &init, 0, log.sink()));
}

TEST_F(InprocTest, PassInitWithoutTheFlagOnlyStoresTheData) {
    se_interface* iface = create();
    ASSERT_EQ(0, verify(iface));
    ASSERT_EQ(0, init_op(iface)) << log.text();
    JavaVM* jvm = state(iface)->jvm;
    EXPECT_EQ(3, iface->pass_init_request(iface, nullptr, 1, log.sink()));
    EXPECT_TRUE(
        has(log.text(), "No servlet engine interface pointer or initialization data provided."));
    EXPECT_EQ(0, iface->pass_init_request(iface, &init, 0, log.sink()));
    EXPECT_EQ(&init, state(iface)->init);
    EXPECT_EQ(0, engine_count(jvm, "inits"));
    EXPECT_FALSE(has(log.text(), "init : Before the call to java\n"));
    EXPECT_EQ(0, iface->pass_init_request(iface, &init, 1, log.sink())) << log.text();
    EXPECT_EQ(1, engine_count(jvm, "inits"));
    EXPECT_EQ(reinterpret_cast<long long>(&init), engine_field(jvm, "initAddress", "J"));
    EXPECT_EQ(reinterpret_cast<long long>(log.sink()), engine_field(jvm, "loggerAddress", "J"));
    // The engine command line defaults to the server root.
    EXPECT_EQ(std::string("/srv/eng/boot.properties\nserverRoot ") + dir.file("root") + "\n" +
                  std::to_string(reinterpret_cast<long long>(&init)) + "\n" +
                  std::to_string(reinterpret_cast<long long>(log.sink())),
              get(iface, "init"));
}

// ---- Verify -------------------------------------------------------------------------

struct VerifyCase {
    const char* name;
    Pairs keys;
    int rc;
    const char* message;
};

TEST_F(InprocTest, VerifyReportsEachBrokenSetting) {
    pyxtest::write_file(dir.file("libbroken.so"), "not a library\n");
    const VerifyCase cases[] = {
        {"no stub library",
         {{".stub", "missing.dll"}},
         1,
         "internal_sei_verify_interface_configuration: Error in servlet engine stub library.\n"},
        {"no lib path",
         {{".java.libpath", dir.file("none")}},
         3,
         "internal_sei_verify_interface_configuration: Error validating the java lib path\n"},
        {"no debug library",
         {{".library.debug", "libnone.so"}},
         3,
         "internal_sei_verify_interface_configuration: Error validating the java library\n"},
        {"no java path",
         {{".java.path", dir.file("none")}},
         3,
         "internal_sei_verify_interface_configuration: Error validating the java binary path\n"},
        {"no java program",
         {{".java.exe", "nojava"}},
         3,
         "internal_sei_verify_interface_configuration: Error validating the java binary path\n"},
        {"a library without JNI_CreateJavaVM",
         {{".java.libpath", pyxtest::bin_dir()},
          {".library", "libnoexport.so"},
          {".library.debug", "libnoexport.so"}},
         1,
         "Error loading function pointer for JNI_CreateJavaVM\n"},
        {"a file that does not load",
         {{".java.libpath", dir.path()},
          {".library", "libbroken.so"},
          {".library.debug", "libbroken.so"}},
         1,
         "Error 126 loading java library: "},
    };
    for (const VerifyCase& c : cases) {
        log.clear();
        se_interface* iface = create();
        EXPECT_EQ(c.rc, verify(iface, store(c.keys))) << c.name << "\n" << log.text();
        EXPECT_TRUE(has(log.text(), c.message)) << c.name << "\n" << log.text();
        EXPECT_EQ(c.rc == 0 ? 1 : 0, state(iface)->verified) << c.name;
        iface->destroy(&iface, log.sink());
    }
    // None of them bound the entry points: no JVM can start.
    se_interface* iface = create();
    EXPECT_EQ(1, init_op(iface));
    EXPECT_EQ(0, jvm_count());
}

// ---- Java results and failures ----------------------------------------------------

TEST_F(InprocTest, ServiceResultsCountOnlyByTheirSign) {
    se_interface* iface = running();
    const struct {
        const char* java;
        int rc;
    } cases[] = {{"-1", 1}, {"-2147483648", 1}, {"0", 0}, {"5", 0}, {"2147483647", 0}};
    for (const auto& c : cases) {
        int rc = -1;
        get(iface, "result", &rc, c.java);
        EXPECT_EQ(c.rc, rc) << c.java;
    }
}

TEST_F(InprocTest, AServiceThatThrowsFailsAndTheNextRequestIsServed) {
    se_interface* iface = running();
    int rc = -1;
    get(iface, "throw", &rc);
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(has(log.text(), "service get java.lang.IllegalArgumentException exception\n"))
        << log.text();
    Reply reply;
    EXPECT_EQ(0, serve(iface, {"/jvm/echo", "", "after the failure"}, &reply, log.sink()));
    EXPECT_EQ(200, reply.status);
    EXPECT_EQ("after the failure", reply.body);
}

TEST_F(InprocTest, TheServletDataReachesJava) {
    se_interface* iface = running();
    qvl_servlet_data servlet{};
    servlet.version = 1;
    servlet.servlet_name = "Sn\xE9p";
    Reply reply;
    EXPECT_EQ(0, serve(iface, {"/jvm/servlet", "", ""}, &reply, log.sink(), &servlet));
    EXPECT_EQ("Sn\xE9p", reply.body);  // U+00E9 in Java, Latin-1 again on the way out
    Reply none;
    EXPECT_EQ(0, serve(iface, {"/jvm/servlet", "", ""}, &none, log.sink()));
    EXPECT_EQ("null", none.body);
}

TEST_F(InprocTest, AConstructorThatThrowsFailsInitAndALaterInitSucceeds) {
    se_interface* iface = create();
    ASSERT_EQ(0, verify(iface));
    EXPECT_EQ(1, init_op(iface, store({{".stub", "missing.dll"}})));
    EXPECT_TRUE(has(log.text(), "Could not create java interface object with NewObject..\n"))
        << log.text();
    EXPECT_TRUE(has(log.text(),
                    "instantiate_java_interface: NewObject get java.lang.UnsatisfiedLinkError "
                    "exception\n"))
        << log.text();
    EXPECT_EQ(0, state(iface)->initialised);
    EXPECT_EQ(nullptr, state(iface)->classpath);
    EXPECT_EQ(nullptr, state(iface)->engine_class);
    EXPECT_EQ(0, init_op(iface)) << log.text();
    EXPECT_TRUE(has(log.text(), "JVM already created ... attach current thread to the JVM.\n"));
    EXPECT_EQ(1, count_of(log.text(), "Created Java VM.\n"));
    EXPECT_EQ(1, jvm_count());
    EXPECT_EQ(0, iface->pass_init_request(iface, &init, 1, log.sink()));
    int rc = -1;
    EXPECT_FALSE(get(iface, "thread", &rc).empty());
    EXPECT_EQ(0, rc);
}

TEST_F(InprocTest, AClassWithoutNativeInitFailsInit) {
    se_interface* iface = create();
    qvl_props* s = store({{".classpath", INPROC_NOINIT_CLASSES}});
    ASSERT_EQ(0, verify(iface, s));
    for (int round = 0; round < 2; ++round) {
        log.clear();
        EXPECT_EQ(1, init_op(iface, s)) << round;
        EXPECT_TRUE(has(log.text(),
                        "Could not find method nativeInit,\nwith sign "
                        "(JJLjava/lang/String;Ljava/lang/String;)I...\n"))
            << log.text();
        EXPECT_TRUE(has(log.text(),
                        "instantiate_java_interface: GetMethodID get java.lang.NoSuchMethodError "
                        "exception\n"))
            << log.text();
        EXPECT_EQ(0, state(iface)->initialised);
        EXPECT_EQ(nullptr, state(iface)->classpath);
        EXPECT_EQ(nullptr, state(iface)->engine);
    }
    EXPECT_EQ(1, jvm_count());
}

TEST_F(InprocTest, AClassPathWithoutTheEngineFailsInit) {
    se_interface* iface = create();
    mkdir(dir.file("empty").c_str(), 0755);
    qvl_props* s = store({{".classpath", dir.file("empty")}});
    ASSERT_EQ(0, verify(iface, s));
    EXPECT_EQ(1, init_op(iface, s));
    EXPECT_TRUE(has(log.text(),
                    "Could not find class "
                    "com/orvo/servlet/engine/qvllistener/serverqueue/InProcSQEventSource ...\n"))
        << log.text();
    EXPECT_TRUE(has(log.text(),
                    "find_class_and_method: FindClass get java.lang.NoClassDefFoundError "
                    "exception\n"))
        << log.text();
    EXPECT_EQ(nullptr, state(iface)->classpath);
}

TEST_F(InprocTest, AMissingClassPathEntryIsReportedAndTheEngineStarts) {
    std::string missing = dir.file("no-such.jar");
    se_interface* iface =
        running(store({{".classpath", std::string(INPROC_CLASSES) + ":" + missing}}));
    EXPECT_TRUE(has(log.text(), "Detected bad classpath entry: " + missing)) << log.text();
    int rc = -1;
    EXPECT_FALSE(get(iface, "thread", &rc).empty());
    EXPECT_EQ(0, rc);
}

TEST_F(InprocTest, ANativeInitThatAnswersNonZeroFails) {
    se_interface* iface = create();
    qvl_props* s = store({{".cmdline", "init-result=-4"}});
    ASSERT_EQ(0, verify(iface, s));
    ASSERT_EQ(0, init_op(iface, s)) << log.text();
    EXPECT_EQ(1, iface->pass_init_request(iface, &init, 1, log.sink()));
    EXPECT_TRUE(has(log.text(), "NativeServerEntry init method failed with return value: -4\n"))
        << log.text();
}

TEST_F(InprocTest, ANativeInitThatThrowsFailsAndIsCleared) {
    se_interface* iface = create();
    qvl_props* s = store({{".cmdline", "init-throw destroy-throw"}});
    ASSERT_EQ(0, verify(iface, s));
    ASSERT_EQ(0, init_op(iface, s)) << log.text();
    EXPECT_EQ(1, iface->pass_init_request(iface, &init, 1, log.sink()));
    EXPECT_TRUE(has(log.text(), "nativeInit get java.lang.IllegalStateException exception\n"))
        << log.text();
    int rc = -1;
    EXPECT_FALSE(get(iface, "thread", &rc).empty());
    EXPECT_EQ(0, rc);
    EXPECT_EQ(1, iface->destroy(&iface, log.sink()));
    EXPECT_TRUE(has(log.text(), "destroy get java.lang.IllegalStateException exception\n"))
        << log.text();
}

// ---- Threads ---------------------------------------------------------------------

TEST_F(InprocTest, AThreadDetachesAfterItsEleventhCall) {
    se_interface* iface = running();
    std::vector<std::string> ids;
    std::thread web([&] {
        for (int i = 0; i < 23; ++i) ids.push_back(get(iface, "thread"));
    });
    web.join();
    ASSERT_EQ(23u, ids.size());
    for (int i = 0; i < 23; ++i) EXPECT_FALSE(ids[static_cast<size_t>(i)].empty()) << i;
    for (int i = 1; i < 11; ++i) EXPECT_EQ(ids[0], ids[static_cast<size_t>(i)]) << i;
    EXPECT_NE(ids[10], ids[11]);
    for (int i = 12; i < 22; ++i) EXPECT_EQ(ids[11], ids[static_cast<size_t>(i)]) << i;
    EXPECT_NE(ids[21], ids[22]);
}

TEST_F(InprocTest, EightThreadsAtOnceAreAllAnswered) {
    se_interface* iface = running();
    constexpr int kThreads = 8;
    constexpr int kRequests = 100;
    std::atomic<int> answered{0};
    std::vector<std::thread> web;
    for (int t = 0; t < kThreads; ++t)
        web.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                std::string body = "thread " + std::to_string(t) + " request " + std::to_string(i);
                Reply reply;
                if (serve(iface, {"/jvm/echo", "", body}, &reply, log.sink()) == 0 &&
                    reply.status == 200 && reply.body == body)
                    ++answered;
            }
        });
    for (auto& w : web) w.join();
    EXPECT_EQ(kThreads * kRequests, answered.load());
}

}  // namespace
