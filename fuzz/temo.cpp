// The TEMO handler: the bytes as the three headers (one line each: TEMOCmd,
// AdminRoot, Path) and the body of a request, on an admin root in a
// temporary directory. Every reply is XML the client can parse: no byte
// above 0x7F and no control byte but tab and line ends.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "adminmod.h"
#include "coreshim.h"
#include "workdir.h"

namespace {

const char* const kConf =
    "ServerName one\nPort 80\nDocumentRoot /srv/docs\nScriptAlias /c/ /srv/cgi\n"
    "ServerAdmin \"a<b&c\xe9\"\nClearModuleList\nAddModule mod_mime.c\n"
    "LoadModule x_module modules/x.dll\n<Directory /srv/d>\nOptions None\n</Directory>\n"
    "<VirtualHost *>\nServerName v\n</VirtualHost>\n";

using fuzzwork::put;

const std::string& work_dir() {
    static const std::string dir = [] {
        std::string d = fuzzwork::make_dir("fuzz-temo", false);
        mkdir((d + "/conf").c_str(), 0755);
        mkdir((d + "/sub").c_str(), 0755);
        put(d + "/caf\xe9", "");
        // The target's program lists its modules as the server does.
        put(d + "/apache",
            "#!/bin/sh\nprintf 'Compiled-in modules:\\n  http_core.c\\n  mod_mime.c\\n"
            "  mod_alias.c\\nsuexec: disabled\\n'\n");
        chmod((d + "/apache").c_str(), 0755);
        return d;
    }();
    static const bool removed = (fuzzwork::remove_at_exit(&dir), true);
    (void)removed;
    return dir;
}

std::string line(const std::string& in, size_t* at) {
    size_t end = in.find('\n', *at);
    std::string out = in.substr(*at, end == std::string::npos ? std::string::npos : end - *at);
    *at = end == std::string::npos ? in.size() : end + 1;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    in = in.substr(0, in.find('\0'));
    const std::string& dir = work_dir();
    put(dir + "/conf/httpd.conf", kConf);
    size_t at = 0;
    std::string cmd = line(in, &at), alias = line(in, &at), path = line(in, &at);
    std::string body = in.substr(at);

    adminshim::AdminRequest a(dir);
    adminshim::FakeRequest& req = a.req;
    a.root.server_config = ap_pstrdup(req.p, "conf/httpd.conf");
    a.root.alias = ap_pstrdup(req.p, "site");
    a.conf.admin_conf_path = ap_pstrcat(req.p, dir.c_str(), "/conf/admin.conf", nullptr);
    orvo_admin_module.module_index = 0;
    void* configs[1] = {&a.conf};
    req.server.module_config = configs;
    req.conn.user = ap_pstrdup(req.p, "fuzz");
    if (!cmd.empty())
        ap_table_set(req.rec.headers_in, "TEMOCmd", cmd.c_str());
    if (!alias.empty())
        ap_table_set(req.rec.headers_in, "AdminRoot", alias.c_str());
    if (!path.empty())
        ap_table_set(req.rec.headers_in, "Path", path.c_str());
    adminshim::FakeBody& fb = adminshim::fake_body();
    fb = adminshim::FakeBody{};
    fb.present = !body.empty();
    fb.data = body;
    adminshim::FakeResponse& out = adminshim::fake_response();
    out = adminshim::FakeResponse{};
    adminshim::log_lines().clear();
    ac_temo_handler(&req.rec);
    for (unsigned char c : out.body)
        if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            __builtin_trap();
    return 0;
}
