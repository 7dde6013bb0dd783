// The test router: the router library contract over a rules file of one URI
// prefix per queue. It reads the bootstrap file named by the init data,
// loads each ruled queue's transport library by the queue's type, sets the
// transport up for the queue and passes it the init data; a request goes to
// the queue whose prefix is the longest that starts its URI.
//
// rules.properties in qvl.tmp.dir: <queue>=<URI prefix>, one line per queue;
// and, numbered from 1, protected prefixes and scripted engines:
//
//   protect.<n>.prefix=<URI prefix>   the request needs the engine's login
//   protect.<n>.<m>=reject|<status>|<reason>|<message>
//   protect.<n>.<m>=add_header|<name>|<value>
//   protect.<n>.<m>=set_security_variables|<user>|<type>|<Base64 credential>
//
//   script.<n>.prefix=<URI prefix>    served by the steps below, without a queue
//   script.<n>.<m>=stub | read|<chunk> | prepare|<status>|<reason>[|<name: value>...]
//                  | write|<text> | write_body | send_error|<status>|<reason>|<message>
//                  | alias|<path>|<size> | mime|<name>|<size> | docroot | report
//                  | result|<code>  (what the service operation answers)
//                  | servlet  (the run-servlet request's fields)
//
// A scripted prefix serves the run-servlet operation too.
//
// A script records what each callback answered, one line per step; "report"
// writes the lines so far as response bytes, and every request's lines are
// appended to script.log in qvl.tmp.dir. Callbacks run only on the calling
// thread, inside the operation.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "qvlconfig.h"
#include "qvllog.h"
#include "qvlprops.h"
#include "qvlrecords.h"
#include "qvlutil.h"

#if defined(__GNUC__)
#define ROUTER_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define ROUTER_EXPORT extern "C"
#endif

namespace {

constexpr int kPathBuffer = 260;
constexpr int kNamesPool = 4096;

struct route {
    const char* queue;   // in the router's pool
    const char* prefix;  // in the router's pool
    int type;
    se_interface* iface;
};

// A protected prefix or a scripted engine: its prefix and its steps, each
// split at "|".
struct script {
    std::string prefix;
    std::vector<std::vector<std::string>> steps;
};

struct router {
    qvl_obj ops;  // first: the adapters hold the router by this address
    se_init_data* init;
    qvl_logger* logger;
    qvl_props* props;
    qvl_pool pool;
    alignas(8) char pool_buffer[kNamesPool];
    route* routes;
    int route_count;
    const char* runs_queue;  // the run-servlet queue, or none
    std::vector<script> protects;
    std::vector<script> scripts;
    std::string script_log;
};

std::mutex g_lock;
router* g_instance = nullptr;

router* self_of(qvl_obj* self) {
    return reinterpret_cast<router*>(self);
}

const char* library_key(int type, const char** def) {
    switch (type) {
        case QVL_TYPE_JNI:
            *def = QVL_DEFAULT_LIBRARY_IN_JNI;
            return QVL_KEY_LIBRARY_IN_JNI;
        case QVL_TYPE_FASTLINK:
            *def = QVL_DEFAULT_LIBRARY_OUT;
            return QVL_KEY_LIBRARY_OUT;
        case QVL_TYPE_MSJVM:
            *def = QVL_DEFAULT_LIBRARY_IN_MSJVM;
            return QVL_KEY_LIBRARY_IN_MSJVM;
        default:
            *def = QVL_DEFAULT_LIBRARY_IIOP;
            return QVL_KEY_LIBRARY_IIOP;
    }
}

int create_interface(router* r, route* q) {
    const char* def = nullptr;
    const char* key = library_key(q->type, &def);
    char path[kPathBuffer];
    int size = sizeof path;
    if (cfg_get_qvl_lib(r->props, key, def, path, &size, r->logger) != 0)
        return QVL_FAILURE;
    void* library = nullptr;
    void* create = nullptr;
    int rc = qvlu_load_library(nullptr, 0, path, &library);
    if (rc == 0)
        rc = qvlu_get_proc(library, 0, "sei_create_se_interface", &create);
    if (rc != 0) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: transport library %s: error %d\n", path,
                 rc);
        return QVL_FAILURE;
    }
    rc = reinterpret_cast<sei_create_fn>(create)(&q->iface, r->props, r->logger);
    if (rc != 0)
        return rc;
    if (q->iface->verify && (rc = q->iface->verify(q->iface, q->queue, r->props, r->logger)) != 0)
        return rc;
    if (q->type == QVL_TYPE_JNI)
        rc = reinterpret_cast<sei_jvm_init_fn>(q->iface->init)(q->iface, q->queue, r->props,
                                                               r->logger);
    else
        rc = reinterpret_cast<sei_link_init_fn>(q->iface->init)(q->iface, q->queue, r->props,
                                                                r->props, r->logger);
    if (rc != 0)
        return rc;
    return q->iface->pass_init_request(q->iface, r->init, 1, r->logger);
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('|', start);
        out.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

void read_scripts(qvl_props* rules, const char* kind, std::vector<script>* out) {
    for (int n = 1;; ++n) {
        std::string base = std::string(kind) + "." + std::to_string(n) + ".";
        const char* prefix = get_property(rules, (base + "prefix").c_str(), nullptr);
        if (!prefix)
            return;
        script sc;
        sc.prefix = prefix;
        for (int m = 1;; ++m) {
            const char* step = get_property(rules, (base + std::to_string(m)).c_str(), nullptr);
            if (!step)
                break;
            sc.steps.push_back(split(step));
        }
        out->push_back(sc);
    }
}

const script* script_of(const std::vector<script>& all, const char* uri) {
    const script* best = nullptr;
    for (const script& sc : all)
        if (uri && std::strncmp(uri, sc.prefix.c_str(), sc.prefix.size()) == 0 &&
            (!best || sc.prefix.size() > best->prefix.size()))
            best = &sc;
    return best;
}

// The queues that a rule names, in the order of the bootstrap file.
int read_routes(router* r) {
    int count = 0;
    if (cfg_get_num_of_se_inters(r->props, &count, r->logger) != 0)
        return QVL_FAILURE;
    char** names = static_cast<char**>(pool_alloc(&r->pool, sizeof(char*) * count));
    r->routes = static_cast<route*>(pool_alloc(&r->pool, sizeof(route) * count));
    if (!names || !r->routes)
        return QVL_NO_MEMORY;
    if (cfg_get_names_of_se_inters(r->props, names, &r->pool, r->logger) != 0)
        return QVL_FAILURE;
    char path[kPathBuffer];
    int size = sizeof path;
    if (cfg_get_rules_props_file(r->props, path, &size, r->logger) != 0)
        return QVL_FAILURE;
    qvl_props* rules = load_properties(path, r->logger);
    if (!rules) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: cannot read the rules file %s\n", path);
        return QVL_FAILURE;
    }
    int rc = QVL_SUCCESS;
    for (int i = 0; i < count && rc == QVL_SUCCESS; ++i) {
        const char* prefix = get_property(rules, names[i], r->logger);
        if (!prefix || !*prefix)
            continue;
        route& q = r->routes[r->route_count];
        q.queue = names[i];
        q.prefix = pool_strdup(&r->pool, prefix);
        q.iface = nullptr;
        if (!q.prefix)
            rc = QVL_NO_MEMORY;
        else
            rc = cfg_get_interface_type_by_name(r->props, q.queue, &q.type, r->logger);
        ++r->route_count;
    }
    read_scripts(rules, "protect", &r->protects);
    read_scripts(rules, "script", &r->scripts);
    destroy_properties(rules, r->logger);
    return rc;
}

const route* route_of(const router* r, const char* uri) {
    const route* best = nullptr;
    size_t best_length = 0;
    for (int i = 0; uri && i < r->route_count; ++i) {
        size_t n = std::strlen(r->routes[i].prefix);
        if (std::strncmp(uri, r->routes[i].prefix, n) == 0 && (!best || n > best_length)) {
            best = &r->routes[i];
            best_length = n;
        }
    }
    return best;
}

const route* route_named(const router* r, const char* queue) {
    for (int i = 0; queue && i < r->route_count; ++i)
        if (std::strcmp(r->routes[i].queue, queue) == 0)
            return &r->routes[i];
    return nullptr;
}

void release(router* r) {
    for (int i = 0; i < r->route_count; ++i)
        if (r->routes[i].iface)
            r->routes[i].iface->destroy(&r->routes[i].iface, r->logger);
    if (r->props)
        destroy_properties(r->props, r->logger);
    pool_destroy(&r->pool);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_instance == r)
            g_instance = nullptr;
    }
    r->~router();
    std::free(r);
}

int number(const std::vector<std::string>& step, size_t i, int def = 0) {
    return step.size() > i ? std::atoi(step[i].c_str()) : def;
}

const char* text(const std::vector<std::string>& step, size_t i) {
    return step.size() > i ? step[i].c_str() : nullptr;
}

std::string hex(const unsigned char* bytes, int n) {
    std::string out;
    char two[3];
    for (int i = 0; bytes && i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string show(const char* t) {
    return t ? t : "(null)";
}

void append_log(router* r, const std::string& lines) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (r->script_log.empty())
        return;
    FILE* f = std::fopen(r->script_log.c_str(), "a");
    if (!f)
        return;
    std::fwrite(lines.data(), 1, lines.size(), f);
    std::fclose(f);
}

// The request fields that both stub forms share, one per line.
template <typename Stub>
std::string stub_lines(const Stub* s) {
    std::string out = "scheme=" + show(s->scheme) + "\nmethod=" + show(s->method) +
                      "\nprotocol=" + show(s->protocol) + "\nreq_uri=" + show(s->req_uri) +
                      "\nremote_addr=" + show(s->remote_addr) + "\nremote_host=" +
                      show(s->remote_host) + "\nremote_user=" + show(s->remote_user) +
                      "\nauth_type=" + show(s->auth_type) + "\nquery_string=" +
                      show(s->query_string) + "\nserver_name=" + show(s->server_name) +
                      "\nserver_port=" + std::to_string(s->server_port) +
                      "\nis_ssl=" + std::to_string(s->is_ssl) +
                      "\nssl_cert_len=" + std::to_string(s->ssl_cert_len) +
                      "\nssl_cert=" + hex(s->ssl_cert, s->ssl_cert_len) +
                      "\ncipher=" + show(s->cipher) + "\ncontent_type=" + show(s->content_type) +
                      "\ncontent_length=" + std::to_string(s->content_length) +
                      "\nnum_headers=" + std::to_string(s->num_headers) + "\n";
    for (int i = 0; i < s->num_headers && s->header_names && s->header_values; ++i)
        out += "header " + show(s->header_names[i]) + "=" + show(s->header_values[i]) + "\n";
    return out;
}

std::string servlet_lines(const qvl_servlet_data* d) {
    if (!d)
        return "servlet (null)\n";
    std::string out = "servlet_version=" + std::to_string(d->version) + "\nservlet_name=" +
                      show(d->servlet_name) + "\nservlet_code=" + show(d->servlet_code) +
                      "\ncode_base=" + show(d->code_base) +
                      "\ninit_count=" + std::to_string(d->init_count) + "\n";
    for (int i = 0; i < d->init_count && d->init_names && d->init_values; ++i)
        out += "init " + show(d->init_names[i]) + "=" + show(d->init_values[i]) + "\n";
    out += "extra_count=" + std::to_string(d->extra_count) + "\n";
    for (int i = 0; i < d->extra_count && d->extra_names && d->extra_values; ++i)
        out += "extra " + show(d->extra_names[i]) + "=" + show(d->extra_values[i]) + "\n";
    return out;
}

int run_protect(router* r, const script& sc, qvl_protect_stub* stub) {
    std::string lines = "protect " + show(stub->req_uri) + "\n";
    for (const auto& step : sc.steps) {
        const std::string& op = step[0];
        int rc = QVL_INVALID_INPUT;
        if (op == "reject" && stub->reject) {
            rc = stub->reject(stub, number(step, 1, 401), text(step, 2), text(step, 3));
        } else if (op == "add_header" && stub->add_header) {
            rc = stub->add_header(stub, text(step, 1), text(step, 2));
        } else if (op == "set_security_variables" && stub->set_security_variables) {
            std::string coded = step.size() > 3 ? step[3] : "";
            std::vector<unsigned char> bytes(coded.size() + 1);
            std::vector<char> work(coded.begin(), coded.end());
            work.push_back('\0');
            int n = 0;
            if (qvlu_base64_decode(work.data(), bytes.data(), &n) == 0)
                rc = stub->set_security_variables(stub, text(step, 1), text(step, 2),
                                                  bytes.data(), n);
        }
        lines += op + " " + std::to_string(rc) + "\n";
    }
    append_log(r, lines);
    return QVL_SUCCESS;
}

int run_script(router* r, const script& sc, qvl_request_stub* stub,
               const qvl_servlet_data* servlet = nullptr) {
    std::string lines = "service " + show(stub->req_uri) + "\n";
    std::string body;
    int result = QVL_SUCCESS;
    auto write = [&](const std::string& bytes, int* written) {
        *written = 0;
        return stub->write ? stub->write(stub, bytes.data(), static_cast<int>(bytes.size()),
                                         written)
                           : QVL_INVALID_INPUT;
    };
    for (const auto& step : sc.steps) {
        const std::string& op = step[0];
        if (op == "stub") {
            lines += stub_lines(stub) + "host_id=" + std::to_string(stub->host_id) +
                     "\ncred_buf_len=" + std::to_string(stub->cred_buf_len) +
                     "\ncred_buf=" + hex(stub->cred_buf, stub->cred_buf_len) + "\n";
        } else if (op == "read") {
            std::vector<char> buffer(static_cast<size_t>(number(step, 1, 8192)));
            int rc = QVL_SUCCESS, reads = 0;
            while (static_cast<int>(body.size()) < stub->content_length && reads++ < 100000) {
                int n = 0;
                rc = stub->read(stub, buffer.data(), static_cast<int>(buffer.size()), &n);
                if (rc != QVL_SUCCESS)
                    break;
                body.append(buffer.data(), static_cast<size_t>(n));
            }
            if (stub->content_length == 0) {
                int n = 0;
                rc = stub->read(stub, buffer.data(), static_cast<int>(buffer.size()), &n);
            }
            lines += "read " + std::to_string(rc) + " " + std::to_string(body.size()) + "\n";
        } else if (op == "prepare") {
            std::vector<std::string> names, values;
            for (size_t i = 3; i < step.size(); ++i) {
                size_t colon = step[i].find(": ");
                names.push_back(step[i].substr(0, colon));
                values.push_back(colon == std::string::npos ? "" : step[i].substr(colon + 2));
            }
            std::vector<const char*> n, v;
            for (size_t i = 0; i < names.size(); ++i) {
                n.push_back(names[i].c_str());
                v.push_back(values[i].c_str());
            }
            static const char* none = nullptr;
            int rc = stub->prepare_for_write(stub, number(step, 1, 200), text(step, 2),
                                             n.empty() ? &none : n.data(),
                                             v.empty() ? &none : v.data(),
                                             static_cast<int>(n.size()));
            lines += "prepare " + std::to_string(rc) + "\n";
        } else if (op == "write" || op == "write_body" || op == "report") {
            std::string bytes = op == "write" ? (step.size() > 1 ? step[1] : "")
                                : op == "write_body" ? body
                                                     : lines;
            int written = 0;
            int rc = write(bytes, &written);
            lines += op + " " + std::to_string(rc) + " " + std::to_string(written) + "\n";
        } else if (op == "send_error") {
            int rc = stub->send_error(stub, number(step, 1, 500), text(step, 2), text(step, 3));
            lines += "send_error " + std::to_string(rc) + "\n";
        } else if (op == "alias" || op == "mime") {
            std::vector<char> out(static_cast<size_t>(number(step, 2, 1024)) + 1, '\0');
            int size = number(step, 2, 1024);
            int rc = op == "alias" ? stub->alias_translation(stub, text(step, 1), out.data(), size)
                                   : stub->mime_translation(stub, text(step, 1), out.data(), size);
            lines += op + " " + std::to_string(rc) + " " + (rc == 0 ? out.data() : "") + "\n";
        } else if (op == "servlet") {
            lines += servlet_lines(servlet);
        } else if (op == "result") {
            result = number(step, 1);
        } else if (op == "docroot") {
            lines += "docroot " + show(stub->get_doc_root ? stub->get_doc_root(stub) : nullptr) +
                     "\n";
        } else {
            lines += op + " unknown\n";
        }
    }
    append_log(r, lines);
    return result;
}

// What the adapter passed at init, for the tests of adapters: init.log in
// qvl.tmp.dir, one line per field and per map entry.
void write_init_log(router* r, int kind) {
    char path[kPathBuffer];
    int size = sizeof path;
    if (cfg_get_file_in_tmp_dir(r->props, path, &size, "init.log", nullptr) != 0)
        return;
    FILE* f = std::fopen(path, "w");
    if (!f)
        return;
    const se_init_data* d = r->init;
    std::fprintf(f, "kind=%d\nversion=%d\nnumbers=%d %d %d\nboot_props=%s\nport=%d\n", kind,
                 d->version, d->number1, d->number2, d->number3, show(d->boot_props).c_str(),
                 d->default_port);
    std::fprintf(f, "server_name=%s\nserver_software=%s\n", show(d->default_server_name).c_str(),
                 show(d->default_server_software).c_str());
    const qvl_host_map* maps[] = {&d->url_map, &d->mime_map};
    const char* names[] = {"url", "mime"};
    for (int m = 0; m < 2; ++m) {
        std::fprintf(f, "%s hosts=%d flag=%d\n", names[m], maps[m]->host_count, maps[m]->flag);
        for (int h = 0; maps[m]->hosts && h < maps[m]->host_count; ++h) {
            const qvl_host_entry& e = maps[m]->hosts[h];
            std::fprintf(f, "%s host %d id=%d count=%d\n", names[m], h, e.host_id, e.count);
            for (int i = 0; e.keys && e.values && i < e.count; ++i)
                std::fprintf(f, "%s %d %s=%s\n", names[m], e.host_id, show(e.keys[i]).c_str(),
                             show(e.values[i]).c_str());
        }
    }
    std::fclose(f);
}

// ---- The operations -------------------------------------------------------

int op_is_request_protected(qvl_obj* self, int* is_protected, qvl_request_info* request) {
    if (!self || !is_protected || !request)
        return QVL_INVALID_INPUT;
    *is_protected = script_of(self_of(self)->protects, request->uri) ? 1 : 0;
    return QVL_SUCCESS;
}

int op_protect(qvl_obj* self, qvl_protect_stub* stub) {
    if (!self || !stub)
        return QVL_INVALID_INPUT;
    const script* sc = script_of(self_of(self)->protects, stub->req_uri);
    return sc ? run_protect(self_of(self), *sc, stub) : QVL_SUCCESS;
}

int op_is_servlet_uri(qvl_obj* self, int* is_servlet, const char* uri, const char*, int) {
    if (!self || !is_servlet || !uri)
        return QVL_INVALID_INPUT;
    router* r = self_of(self);
    *is_servlet = route_of(r, uri) || script_of(r->scripts, uri) ? 1 : 0;
    return QVL_SUCCESS;
}

int op_service(qvl_obj* self, qvl_request_stub* stub) {
    if (!self || !stub)
        return QVL_INVALID_INPUT;
    router* r = self_of(self);
    if (const script* sc = script_of(r->scripts, stub->req_uri))
        return run_script(r, *sc, stub);
    const route* q = route_of(r, stub->req_uri);
    if (!q || !q->iface)
        return QVL_FAILURE;
    return q->iface->mediate_service(q->iface, stub, nullptr, r->logger);
}

int op_run_servlet(qvl_obj* self, qvl_request_stub* stub, qvl_servlet_data* servlet) {
    if (!self || !stub || !servlet)
        return QVL_INVALID_INPUT;
    router* r = self_of(self);
    if (const script* sc = script_of(r->scripts, stub->req_uri))
        return run_script(r, *sc, stub, servlet);
    const route* q = r->runs_queue ? route_named(r, r->runs_queue) : route_of(r, stub->req_uri);
    if (!q || !q->iface)
        return QVL_FAILURE;
    return q->iface->mediate_service(q->iface, stub, servlet, r->logger);
}

int op_destroy(qvl_obj* self, qvl_obj** address) {
    if (!self)
        return QVL_INVALID_INPUT;
    release(self_of(self));
    if (address)
        *address = nullptr;
    return QVL_SUCCESS;
}

}  // namespace

ROUTER_EXPORT int qvl_init(qvl_obj** obj, se_init_data* init, int kind) {
    if (!obj || !init || !init->boot_props)
        return QVL_INVALID_INPUT;
    *obj = nullptr;
    void* memory = std::malloc(sizeof(router));
    if (!memory)
        return QVL_NO_MEMORY;
    router* r = new (memory) router{};
    r->ops.qvl_is_request_protected = op_is_request_protected;
    r->ops.qvl_protect = op_protect;
    r->ops.qvl_is_servlet_uri = op_is_servlet_uri;
    r->ops.qvl_service = op_service;
    r->ops.qvl_run_servlet = op_run_servlet;
    r->ops.qvl_destroy = op_destroy;
    r->init = init;
    r->logger = init->logger;
    pool_init(&r->pool, r->pool_buffer, sizeof r->pool_buffer);
    qvlu_log(r->logger, QVL_LOG_TRACE, "routercore: init for adapter kind %d from %s\n", kind,
             init->boot_props);
    r->props = load_properties(init->boot_props, r->logger);
    char log_path[kPathBuffer];
    int log_size = sizeof log_path;
    if (r->props && cfg_get_file_in_tmp_dir(r->props, log_path, &log_size, "script.log", nullptr) == 0)
        r->script_log = log_path;
    if (r->props)
        write_init_log(r, kind);
    int rc = r->props ? read_routes(r) : QVL_FAILURE;
    char runs[kPathBuffer];
    int size = sizeof runs;
    if (rc == QVL_SUCCESS && get_property(r->props, QVL_KEY_RUNSQUEUE, nullptr) &&
        cfg_get_name_of_run_servlet_queue(r->props, runs, &size, r->logger) == 0)
        r->runs_queue = pool_strdup(&r->pool, runs);
    for (int i = 0; i < r->route_count && rc == QVL_SUCCESS; ++i) {
        rc = create_interface(r, &r->routes[i]);
        if (rc != QVL_SUCCESS)
            qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: queue %s could not be set up: %d\n",
                     r->routes[i].queue, rc);
    }
    if (rc == QVL_SUCCESS && r->route_count == 0 && r->scripts.empty()) {
        qvlu_log(r->logger, QVL_LOG_ERROR, "routercore: no queue has a rule\n");
        rc = QVL_FAILURE;
    }
    if (rc != QVL_SUCCESS) {
        release(r);
        return rc;
    }
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_instance = r;
    }
    *obj = &r->ops;
    return QVL_SUCCESS;
}

ROUTER_EXPORT void* qvl_get_instance(void) {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_instance ? &g_instance->ops : nullptr;
}

ROUTER_EXPORT int qvl_destroy(qvl_obj** obj) {
    if (!obj || !*obj)
        return QVL_INVALID_INPUT;
    return (*obj)->qvl_destroy(*obj, obj);
}
