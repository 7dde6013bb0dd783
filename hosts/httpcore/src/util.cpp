// Words, escapes, paths, times, Base64, MD5 and the "$apr1$" password hash,
// configuration-file lines.
#include <openssl/evp.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core.h"

namespace {

bool is_space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(unsigned char c) {
    const char* at = c ? std::strchr(kB64, c) : nullptr;
    return at ? static_cast<int>(at - kB64) : -1;
}

void md5(const void* data, size_t n, unsigned char out[16]) {
    unsigned len = 16;
    EVP_Digest(data, n, out, &len, EVP_md5(), nullptr);
}

class Md5 {
public:
    Md5() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }
    ~Md5() { EVP_MD_CTX_free(ctx_); }
    void add(const void* d, size_t n) { EVP_DigestUpdate(ctx_, d, n); }
    void finish(unsigned char out[16]) {
        unsigned len = 16;
        EVP_DigestFinal_ex(ctx_, out, &len);
    }

private:
    EVP_MD_CTX* ctx_;
};

const char kApr1[] = "$apr1$";
const char kItoa64[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

void to64(std::string& out, unsigned long v, int n) {
    while (n-- > 0) {
        out += kItoa64[v & 0x3f];
        v >>= 6;
    }
}

std::string apr1(const std::string& pw, const char* salt_in) {
    const char* s = salt_in;
    if (std::strncmp(s, kApr1, 6) == 0)
        s += 6;
    std::string salt;
    while (*s && *s != '$' && salt.size() < 8) salt += *s++;

    Md5 ctx;
    ctx.add(pw.data(), pw.size());
    ctx.add(kApr1, 6);
    ctx.add(salt.data(), salt.size());
    unsigned char fin[16];
    {
        Md5 alt;
        alt.add(pw.data(), pw.size());
        alt.add(salt.data(), salt.size());
        alt.add(pw.data(), pw.size());
        alt.finish(fin);
    }
    for (long pl = static_cast<long>(pw.size()); pl > 0; pl -= 16)
        ctx.add(fin, pl > 16 ? 16 : static_cast<size_t>(pl));
    std::memset(fin, 0, sizeof fin);
    for (size_t i = pw.size(); i; i >>= 1)
        ctx.add((i & 1) ? reinterpret_cast<const char*>(fin) : pw.data(), 1);
    ctx.finish(fin);
    for (int i = 0; i < 1000; ++i) {
        Md5 c;
        if (i & 1)
            c.add(pw.data(), pw.size());
        else
            c.add(fin, 16);
        if (i % 3)
            c.add(salt.data(), salt.size());
        if (i % 7)
            c.add(pw.data(), pw.size());
        if (i & 1)
            c.add(fin, 16);
        else
            c.add(pw.data(), pw.size());
        c.finish(fin);
    }
    std::string out = std::string(kApr1) + salt + "$";
    const int groups[4][3] = {{0, 6, 12}, {1, 7, 13}, {2, 8, 14}, {3, 9, 15}};
    for (const auto& g : groups)
        to64(out,
             (static_cast<unsigned long>(fin[g[0]]) << 16) |
                 (static_cast<unsigned long>(fin[g[1]]) << 8) | fin[g[2]],
             4);
    to64(out,
         (static_cast<unsigned long>(fin[4]) << 16) | (static_cast<unsigned long>(fin[10]) << 8) |
             fin[5],
         4);
    to64(out, fin[11], 2);
    OPENSSL_cleanse(fin, sizeof fin);
    return out;
}

struct FileParam {
    FILE* f;
};

int file_getch(void* param) {
    return std::fgetc(static_cast<FileParam*>(param)->f);
}
void* file_getstr(void* buf, size_t size, void* param) {
    return std::fgets(static_cast<char*>(buf), static_cast<int>(size),
                      static_cast<FileParam*>(param)->f);
}
int file_close(void* param) {
    FileParam* fp = static_cast<FileParam*>(param);
    int rc = fp->f ? std::fclose(fp->f) : 0;
    fp->f = nullptr;
    return rc;
}

}  // namespace

extern "C" {

API_EXPORT(char*) ap_getword(pool* p, const char** line, char stop) {
    const char* pos = std::strchr(*line, stop);
    size_t len = pos ? static_cast<size_t>(pos - *line) : std::strlen(*line);
    char* res = ap_pstrndup(p, *line, static_cast<int>(len));
    if (pos) {
        while (*pos == stop) ++pos;
        *line = pos;
    } else {
        *line += len;
    }
    return res;
}

API_EXPORT(char*) ap_getword_nc(pool* p, char** line, char stop) {
    return ap_getword(p, const_cast<const char**>(line), stop);
}

API_EXPORT(char*) ap_getword_nulls(pool* p, const char** line, char stop) {
    const char* pos = std::strchr(*line, stop);
    size_t len = pos ? static_cast<size_t>(pos - *line) : std::strlen(*line);
    char* res = ap_pstrndup(p, *line, static_cast<int>(len));
    *line = pos ? pos + 1 : *line + len;
    return res;
}

API_EXPORT(char*) ap_getword_white(pool* p, const char** line) {
    const char* s = *line;
    size_t len = 0;
    while (s[len] && !is_space(s[len])) ++len;
    char* res = ap_pstrndup(p, s, static_cast<int>(len));
    s += len;
    while (is_space(*s)) ++s;
    *line = s;
    return res;
}

API_EXPORT(char*) ap_getword_conf(pool* p, const char** line) {
    const char* s = *line;
    while (is_space(*s)) ++s;
    if (!*s) {
        *line = s;
        return ap_pstrdup(p, "");
    }
    std::string word;
    if (*s == '"' || *s == '\'') {
        char quote = *s++;
        while (*s && *s != quote) {
            if (*s == '\\' && s[1] == quote)
                ++s;
            word += *s++;
        }
        if (*s)
            ++s;
    } else {
        while (*s && !is_space(*s)) word += *s++;
    }
    while (is_space(*s)) ++s;
    *line = s;
    return ap_pstrdup(p, word.c_str());
}

API_EXPORT(void) ap_str_tolower(char* s) {
    for (; s && *s; ++s) *s = static_cast<char>(std::tolower(static_cast<unsigned char>(*s)));
}

API_EXPORT(int) ap_ind(const char* s, char c) {
    const char* at = std::strchr(s, c);
    return at ? static_cast<int>(at - s) : -1;
}

API_EXPORT(int) ap_rind(const char* s, char c) {
    const char* at = std::strrchr(s, c);
    return at ? static_cast<int>(at - s) : -1;
}

API_EXPORT(int) ap_is_url(const char* u) {
    if (!std::isalpha(static_cast<unsigned char>(*u)))
        return 0;
    const char* s = u;
    while (*s &&
           (std::isalnum(static_cast<unsigned char>(*s)) || *s == '+' || *s == '-' || *s == '.'))
        ++s;
    return *s == ':';
}

API_EXPORT(int) ap_unescape_url(char* url) {
    char* out = url;
    int bad = 0;
    for (char* in = url; *in; ++in) {
        if (*in != '%') {
            *out++ = *in;
            continue;
        }
        int hi = hex_value(in[1]);
        int lo = hi < 0 ? -1 : hex_value(in[2]);
        if (lo < 0) {
            bad = 1;
            *out++ = *in;
            continue;
        }
        char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0')
            bad = 1;  // a NUL cannot stand in a path
        *out++ = c ? c : '%';
        in += 2;
    }
    *out = '\0';
    return bad ? HTTP_BAD_REQUEST : OK;
}

API_EXPORT(char*) ap_os_escape_path(pool* p, const char* path, int partial) {
    std::string out;
    const char* s = path;
    if (!partial) {
        const char* colon = std::strchr(s, ':');
        const char* slash = std::strchr(s, '/');
        if (colon && (!slash || colon < slash))
            out += "./";
    }
    static const char hexd[] = "0123456789abcdef";
    for (; *s; ++s) {
        unsigned char c = static_cast<unsigned char>(*s);
        if (std::isalnum(c) || std::strchr("$-_.+!*'(),:@&=~/", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hexd[c >> 4];
            out += hexd[c & 15];
        }
    }
    return ap_pstrdup(p, out.c_str());
}

API_EXPORT(char*) ap_escape_path_segment(pool* p, const char* segment) {
    char* e = ap_os_escape_path(p, segment, 1);
    std::string out;
    for (const char* s = e; *s; ++s) {
        if (*s == '/')
            out += "%2f";
        else
            out += *s;
    }
    return ap_pstrdup(p, out.c_str());
}

API_EXPORT(char*) ap_escape_html(pool* p, const char* s) {
    std::string out;
    for (; *s; ++s) {
        switch (*s) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += *s;
        }
    }
    return ap_pstrdup(p, out.c_str());
}

API_EXPORT(int) ap_os_is_path_absolute(const char* file) {
    return file && file[0] == '/';
}

API_EXPORT(char*) ap_make_full_path(pool* p, const char* dir, const char* file) {
    size_t n = std::strlen(dir);
    if (n == 0)
        return ap_pstrdup(p, file);
    if (dir[n - 1] == '/')
        return ap_pstrcat(p, dir, file[0] == '/' ? file + 1 : file, nullptr);
    return ap_pstrcat(p, dir, file[0] == '/' ? "" : "/", file, nullptr);
}

API_EXPORT(void) ap_no2slash(char* name) {
    char* out = name;
    for (char* in = name; *in; ++in)
        if (!(*in == '/' && out > name && out[-1] == '/'))
            *out++ = *in;
    *out = '\0';
}

API_EXPORT(void) ap_getparents(char* name) {
    // Drops "." segments and resolves ".." against the segment before it.
    std::string in(name);
    bool absolute = !in.empty() && in[0] == '/';
    std::vector<std::string> segs;
    bool trailing = false;
    size_t i = absolute ? 1 : 0;
    while (i <= in.size()) {
        size_t j = in.find('/', i);
        bool last = j == std::string::npos;
        std::string seg = in.substr(i, last ? std::string::npos : j - i);
        trailing = last ? (seg == "." || seg == "..") : false;
        if (seg == "..") {
            if (!segs.empty())
                segs.pop_back();
        } else if (seg != "." && !(seg.empty() && last)) {
            segs.push_back(seg);
        }
        if (last)
            break;
        i = j + 1;
        if (i == in.size()) {
            trailing = true;
            break;
        }
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < segs.size(); ++k) out += (k ? "/" : "") + segs[k];
    if (trailing && !segs.empty())
        out += "/";
    std::strcpy(name, out.c_str());
}

API_EXPORT(int) ap_is_directory(const char* name) {
    struct stat st;
    return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

API_EXPORT(char*) ap_server_root_relative(pool* p, char* file) {
    if (!file || ap_os_is_path_absolute(file))
        return file;
    return ap_make_full_path(p, ap_server_root, file);
}

API_EXPORT(char*) ap_get_time(void) {
    thread_local char buf[64];
    time_t t = time(nullptr);
    struct tm tm;
    localtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%a %b %d %H:%M:%S %Y", &tm);
    return buf;
}

API_EXPORT(char*) ap_ht_time(pool* p, time_t t, const char* fmt, int gmt) {
    struct tm tm;
    if (gmt)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    char buf[256];
    size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
    buf[n] = '\0';
    return ap_pstrdup(p, buf);
}

API_EXPORT(int) ap_base64encode_len(int len) {
    return ((len + 2) / 3 * 4) + 1;
}

API_EXPORT(int) ap_base64encode(char* coded, const char* plain, int len) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(plain);
    char* out = coded;
    int i = 0;
    for (; i + 2 < len; i += 3) {
        *out++ = kB64[in[i] >> 2];
        *out++ = kB64[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *out++ = kB64[((in[i + 1] & 15) << 2) | (in[i + 2] >> 6)];
        *out++ = kB64[in[i + 2] & 63];
    }
    if (i < len) {
        *out++ = kB64[in[i] >> 2];
        if (i + 1 < len) {
            *out++ = kB64[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
            *out++ = kB64[(in[i + 1] & 15) << 2];
        } else {
            *out++ = kB64[(in[i] & 3) << 4];
            *out++ = '=';
        }
        *out++ = '=';
    }
    *out++ = '\0';
    return static_cast<int>(out - coded);
}

API_EXPORT(int) ap_base64decode_len(const char* coded) {
    int n = 0;
    while (b64_value(static_cast<unsigned char>(coded[n])) >= 0) ++n;
    return ((n + 3) / 4) * 3 + 1;
}

API_EXPORT(int) ap_base64decode(char* plain, const char* coded) {
    const unsigned char* in = reinterpret_cast<const unsigned char*>(coded);
    unsigned char* out = reinterpret_cast<unsigned char*>(plain);
    unsigned acc = 0;
    int bits = 0, n = 0;
    for (; b64_value(*in) >= 0; ++in) {
        acc = (acc << 6) | static_cast<unsigned>(b64_value(*in));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out[n++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    out[n] = '\0';
    return n;
}

API_EXPORT(char*) ap_md5_binary(pool* p, const unsigned char* buf, int len) {
    unsigned char d[16];
    md5(buf, static_cast<size_t>(len), d);
    char* r = static_cast<char*>(ap_palloc(p, 33));
    for (int i = 0; i < 16; ++i) std::snprintf(r + 2 * i, 3, "%02x", d[i]);
    return r;
}

API_EXPORT(char*) ap_md5(pool* p, const unsigned char* s) {
    return ap_md5_binary(p, s, static_cast<int>(std::strlen(reinterpret_cast<const char*>(s))));
}

API_EXPORT(void)
ap_MD5Encode(const unsigned char* pw, const unsigned char* salt, char* result, size_t nbytes) {
    std::string h = apr1(reinterpret_cast<const char*>(pw), reinterpret_cast<const char*>(salt));
    if (nbytes) {
        std::strncpy(result, h.c_str(), nbytes - 1);
        result[nbytes - 1] = '\0';
    }
}

API_EXPORT(char*) ap_validate_password(const char* passwd, const char* hash) {
    static char mismatch[] = "password mismatch";
    static char unsupported[] = "only $apr1$ hashes are accepted";
    // A plain or empty hash must never match: an empty one would let an empty
    // password in.
    if (!hash || std::strncmp(hash, kApr1, 6) != 0 || !passwd)
        return unsupported;
    std::string h = apr1(passwd, hash);
    bool same = h.size() == std::strlen(hash) && CRYPTO_memcmp(h.data(), hash, h.size()) == 0;
    OPENSSL_cleanse(&h[0], h.size());
    return same ? nullptr : mismatch;
}

API_EXPORT(configfile_t*) ap_pcfg_openfile(pool* p, const char* name) {
    struct stat st;
    if (!name || stat(name, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FILE* f = std::fopen(name, "re");
    if (!f)
        return nullptr;
    auto* fp = static_cast<FileParam*>(ap_palloc(p, sizeof(FileParam)));
    fp->f = f;
    ap_register_cleanup(
        p, fp, [](void* d) { file_close(d); }, ap_null_cleanup);
    auto* cfp = static_cast<configfile_t*>(ap_pcalloc(p, sizeof(configfile_t)));
    cfp->getch = file_getch;
    cfp->getstr = file_getstr;
    cfp->close = file_close;
    cfp->param = fp;
    cfp->name = ap_pstrdup(p, name);
    cfp->line_number = 0;
    return cfp;
}

API_EXPORT(int) ap_cfg_getline(char* buf, size_t bufsize, configfile_t* cfp) {
    if (bufsize == 0)
        return 1;
    std::string line;
    for (;;) {
        int c = cfp->getch(cfp->param);
        if (c == EOF && line.empty())
            return 1;
        if (c == EOF || c == '\n') {
            ++cfp->line_number;
            // A backslash at the end joins the next line.
            size_t end = line.find_last_not_of(" \t\r");
            if (end != std::string::npos && line[end] == '\\' && c != EOF) {
                line.resize(end);
                continue;
            }
            break;
        }
        line += static_cast<char>(c);
    }
    size_t b = line.find_first_not_of(" \t\r");
    size_t e = line.find_last_not_of(" \t\r");
    line = b == std::string::npos ? std::string() : line.substr(b, e - b + 1);
    if (line.size() >= bufsize)
        line.resize(bufsize - 1);
    std::memcpy(buf, line.c_str(), line.size() + 1);
    return 0;
}

API_EXPORT(int) ap_cfg_closefile(configfile_t* cfp) {
    return cfp->close(cfp->param);
}

static void close_pooled_file(void* d) {
    std::fclose(static_cast<FILE*>(d));
}

API_EXPORT(FILE*) ap_pfopen(pool* p, const char* name, const char* fmode) {
    FILE* f = std::fopen(name, fmode);
    if (f)
        ap_register_cleanup(p, f, close_pooled_file, ap_null_cleanup);
    return f;
}

API_EXPORT(int) ap_pfclose(pool* p, FILE* fd) {
    // The same function as registered, or the cleanup stays and closes it again.
    ap_kill_cleanup(p, fd, close_pooled_file);
    return std::fclose(fd);
}

API_EXPORT(const char*) ap_get_server_name(request_rec* r) {
    return r->server->server_hostname ? r->server->server_hostname : "localhost";
}

API_EXPORT(unsigned) ap_get_server_port(const request_rec* r) {
    if (r->server->port)
        return r->server->port;
    return ntohs(r->connection->local_addr.sin_port);
}

API_EXPORT(char*) ap_construct_url(pool* p, const char* uri, request_rec* r) {
    unsigned port = ap_get_server_port(r);
    const char* host = ap_get_server_name(r);
    if (port == 80)
        return ap_pstrcat(p, "http://", host, uri, nullptr);
    return ap_psprintf(p, "http://%s:%u%s", host, port, uri);
}

API_EXPORT(const char*) ap_get_server_version(void) {
    return SERVER_BASEVERSION;
}

API_EXPORT(int) ap_method_number_of(const char* method) {
    static const char* const names[] = {"GET",     "PUT",     "POST", "DELETE",
                                        "CONNECT", "OPTIONS", "TRACE"};
    for (int i = 0; i < 7; ++i)
        if (std::strcmp(method, names[i]) == 0)
            return i;
    if (std::strcmp(method, "HEAD") == 0)
        return M_GET;
    return M_INVALID;
}

}  // extern "C"

extern "C" {

API_EXPORT(char*) ap_escape_shell_cmd(pool* p, const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        if (std::strchr("&;`'\"|*?~<>^()[]{}$\\\n", *s))
            out += '\\';
        out += *s;
    }
    return ap_pstrdup(p, out.c_str());
}

namespace {

void free_regex(void* data) {
    regfree(static_cast<regex_t*>(data));
}

}  // namespace

API_EXPORT(regex_t*) ap_pregcomp(pool* p, const char* pattern, int cflags) {
    auto* reg = static_cast<regex_t*>(ap_palloc(p, sizeof(regex_t)));
    if (regcomp(reg, pattern, cflags) != 0)
        return nullptr;
    ap_register_cleanup(p, reg, free_regex, free_regex);
    return reg;
}

API_EXPORT(void) ap_pregfree(pool* p, regex_t* reg) {
    if (!reg)
        return;
    regfree(reg);
    ap_kill_cleanup(p, reg, free_regex);
}

API_EXPORT(int)
ap_regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int eflags) {
    return regexec(preg, string, nmatch, pmatch, eflags);
}

}  // extern "C"
