// pyxtlspeer: an SSL server or client over the engine's C API on a key
// database, for interoperability tests. Prints what the handshake gave and
// echoes (server) or sends and checks (client) application data.
//   pyxtlspeer server|client -k KDB -p PASSWORD [-l LABEL] [-s SPECS] [-t] [-3]
//              [-a] [-P PORT | -c HOST:PORT] [-n CONNECTIONS] [-b BYTES] [-x] [-r TEXT] [-q]
// -t TLS 1.0 on; -3 SSL 3.0 off; -a ask for a client certificate (509);
// -q a server prints only its PORT line (as quiet peers do in benchmarks);
// -b the client writes and reads back that many bytes (the server closes
// after echoing that many); -x the client only
// waits for the server to close after writing; -r the client sends TEXT
// (\r, \n and \\ escapes) and prints "RESPONSE <bytes>" and what came back
// until the server closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pyxtlsapi.h"

namespace {

struct Options {
    bool server = true;
    std::string kdb, password, label, specs, connect, request;
    bool hasRequest = false;
    bool tls1 = false, ssl3 = true, auth = false, noRead = false, quiet = false;
    int port = 0, connections = 1;
    long bytes = 0;
};

void printHex(const char* name, const char* text, int length) {
    std::printf("%s ", name);
    for (int i = 0; i < length; ++i)
        std::printf("%02X", static_cast<unsigned char>(text[i]));
    std::printf("\n");
}

// Base64 back to bytes, for the session id's hex form.
std::string unbase64(const char* text, int length) {
    static const std::string table =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (int i = 0; i < length && text[i] != '='; ++i) {
        std::size_t at = table.find(text[i]);
        if (at == std::string::npos)
            continue;
        value = value << 6 | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>(value >> bits));
        }
    }
    return out;
}

void report(pyx_soc_handle soc) {
    const char* text = nullptr;
    int length = 0;
    if (pyx_attribute_get_buffer(soc, PYX_CONNECTION_PROTOCOL, &text, &length) == 0)
        std::printf("PROTOCOL %.*s\n", length, text);
    if (pyx_attribute_get_buffer(soc, PYX_CONNECTION_CIPHER, &text, &length) == 0)
        std::printf("CIPHER %.*s\n", length, text);
    if (pyx_attribute_get_buffer(soc, PYX_SESSION_ID, &text, &length) == 0) {
        std::printf("SESSION %.*s\n", length, text);
        std::string id = unbase64(text, length);
        printHex("SESSIONHEX", id.data(), static_cast<int>(id.size()));
    }
    int value = 0;
    if (pyx_attribute_get_enum(soc, PYX_SESSION_ID_NEW, &value) == 0)
        std::printf("NEW %d\n", value);
    pyx_cert_info_element* elements = nullptr;
    int count = 0;
    if (pyx_attribute_get_cert_info(soc, PYX_PARTNER_CERT_INFO, &elements, &count) == 0) {
        std::printf("ELEMENTS %d\n", count);
        for (int i = 0; i < count; ++i)
            if (elements[i].id != PYX_CERT_BODY_BASE64 && elements[i].id != PYX_CERT_BODY_DER &&
                elements[i].id != PYX_CERT_DN_DER && elements[i].id != PYX_CERT_IDN_DER)
                std::printf("ELEMENT %d %.*s\n", elements[i].id, elements[i].length,
                            elements[i].value);
    }
    std::fflush(stdout);
}

// Until the peer closes, or until limit bytes when limit is positive.
int echo(pyx_soc_handle soc, long limit, bool quiet) {
    std::vector<char> buffer(16384);
    long total = 0;
    while (limit <= 0 || total < limit) {
        int n = 0;
        int rc = pyx_secure_soc_read(soc, buffer.data(), static_cast<int>(buffer.size()), &n);
        if (rc != 0)
            break;
        total += n;
        int written = 0;
        if (pyx_secure_soc_write(soc, buffer.data(), n, &written) != 0 || written != n)
            return 1;
    }
    if (!quiet) {
        std::printf("ECHOED %ld\n", total);
        std::fflush(stdout);
    }
    return 0;
}

// Chunk by chunk, each read back before the next, so neither side's
// buffers fill up against an echoing peer.
int sendAndCheck(pyx_soc_handle soc, long bytes, bool noRead) {
    std::vector<char> data(static_cast<std::size_t>(bytes));
    for (long i = 0; i < bytes; ++i)
        // Lines of letters: line-echoing peers answer each line.
        data[static_cast<std::size_t>(i)] =
            i % 1024 == 1023 ? '\n' : static_cast<char>('a' + (i * 7 + i / 1024) % 26);
    long sent = 0, got = 0;
    std::vector<char> back(16384);
    while (sent < bytes) {
        int chunk = static_cast<int>(std::min<long>(bytes - sent, 16384));
        int written = 0;
        int rc = pyx_secure_soc_write(soc, data.data() + sent, chunk, &written);
        if (rc != 0) {
            std::printf("WRITE %d\n", rc);
            return 1;
        }
        sent += written;
        while (!noRead && got < sent) {
            int n = 0;
            rc = pyx_secure_soc_read(soc, back.data(), static_cast<int>(back.size()), &n);
            if (rc != 0) {
                std::printf("READ %d after %ld\n", rc, got);
                return 1;
            }
            if (std::memcmp(back.data(), data.data() + got, static_cast<std::size_t>(n)) != 0) {
                std::printf("MISMATCH at %ld\n", got);
                return 1;
            }
            got += n;
        }
    }
    if (noRead)
        std::printf("SENT %ld\n", sent);
    else
        std::printf("ECHO OK %ld\n", got);
    return 0;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push_back(text[i]);
            continue;
        }
        char c = text[++i];
        out.push_back(c == 'r' ? '\r' : c == 'n' ? '\n' : c);
    }
    return out;
}

// The request, then everything the server sends until it closes.
int fetch(pyx_soc_handle soc, const std::string& request) {
    int written = 0;
    int rc = pyx_secure_soc_write(soc, request.data(), static_cast<int>(request.size()), &written);
    if (rc != 0 || written != static_cast<int>(request.size())) {
        std::printf("WRITE %d\n", rc);
        return 1;
    }
    std::string answer;
    std::vector<char> buffer(16384);
    int n = 0;
    while (pyx_secure_soc_read(soc, buffer.data(), static_cast<int>(buffer.size()), &n) == 0)
        answer.append(buffer.data(), static_cast<std::size_t>(n));
    std::printf("RESPONSE %zu\n", answer.size());
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    std::fflush(stdout);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: pyxtlspeer server|client -k KDB -p PASSWORD [-l LABEL] [-s SPECS] "
                 "[-t] [-3] [-a] [-P PORT | -c HOST:PORT] [-n N] [-b BYTES] [-x] [-r TEXT] [-q]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    Options o;
    o.server = std::strcmp(argv[1], "server") == 0;
    if (!o.server && std::strcmp(argv[1], "client") != 0)
        return usage();
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "-k") o.kdb = next();
        else if (a == "-p") o.password = next();
        else if (a == "-l") o.label = next();
        else if (a == "-s") o.specs = next();
        else if (a == "-t") o.tls1 = true;
        else if (a == "-3") o.ssl3 = false;
        else if (a == "-a") o.auth = true;
        else if (a == "-x") o.noRead = true;
        else if (a == "-q") o.quiet = true;
        else if (a == "-P") o.port = std::atoi(next().c_str());
        else if (a == "-c") o.connect = next();
        else if (a == "-n") o.connections = std::atoi(next().c_str());
        else if (a == "-b") o.bytes = std::atol(next().c_str());
        else if (a == "-r") { o.request = unescape(next()); o.hasRequest = true; }
        else return usage();
    }
    if (o.tls1)
        setenv("PYX_CIPHER_TLSV1", "514", 1);
    pyx_env_handle env = 0;
    int rc = pyx_environment_open(&env);
    if (rc == 0) rc = pyx_attribute_set_buffer(env, PYX_KEYRING_FILE, o.kdb.c_str(), 0);
    if (rc == 0) rc = pyx_attribute_set_buffer(env, PYX_KEYRING_PW, o.password.c_str(), 0);
    if (rc == 0 && !o.label.empty())
        rc = pyx_attribute_set_buffer(env, PYX_KEYRING_LABEL, o.label.c_str(), 0);
    if (rc == 0 && !o.specs.empty())
        rc = pyx_attribute_set_buffer(env, PYX_V3_CIPHER_SPECS, o.specs.c_str(), 0);
    if (rc == 0 && !o.ssl3)
        rc = pyx_attribute_set_enum(env, PYX_CIPHER_V3, PYX_CIPHER_V3_DISABLED);
    if (rc == 0)
        rc = pyx_attribute_set_enum(env, PYX_SESSION_TYPE,
                                    !o.server ? PYX_SESSION_TYPE_CLIENT
                                    : o.auth  ? PYX_SESSION_TYPE_SERVER_CLIENT_AUTH
                                              : PYX_SESSION_TYPE_SERVER);
    if (rc == 0)
        rc = pyx_environment_init(env);
    if (rc != 0) {
        std::printf("ENVIRONMENT %d\n", rc);
        return 1;
    }
    int listener = -1;
    if (o.server) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(o.port));
        socklen_t n = sizeof a;
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener, 64) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            std::perror("listen");
            return 1;
        }
        std::printf("PORT %d\n", ntohs(a.sin_port));
        std::fflush(stdout);
    }
    int failures = 0;
    for (int c = 0; c < o.connections; ++c) {
        int fd = -1;
        if (o.server) {
            fd = accept(listener, nullptr, nullptr);
        } else {
            std::size_t colon = o.connect.rfind(':');
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(std::atoi(o.connect.c_str() + colon + 1)));
            inet_pton(AF_INET, o.connect.substr(0, colon).c_str(), &a.sin_addr);
            fd = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                std::perror("connect");
                close(fd);
                pyx_environment_close(&env);
                return 1;
            }
        }
        pyx_soc_handle soc = 0;
        rc = pyx_secure_soc_open(env, &soc);
        if (rc == 0)
            rc = pyx_attribute_set_numeric_value(soc, PYX_FD, fd);
        if (rc == 0)
            rc = pyx_secure_soc_init(soc);
        const bool quiet = o.quiet && o.server;
        if (!quiet)
            std::printf("HANDSHAKE %d\n", rc);
        if (rc == 0) {
            if (!quiet)
                report(soc);
            if (o.server)
                failures += echo(soc, o.bytes, quiet);
            else if (o.hasRequest)
                failures += fetch(soc, o.request);
            else if (o.bytes > 0)
                failures += sendAndCheck(soc, o.bytes, o.noRead);
        } else {
            ++failures;
        }
        if (!quiet)
            std::fflush(stdout);
        pyx_secure_soc_close(&soc);
        close(fd);
    }
    if (listener >= 0)
        close(listener);
    pyx_environment_close(&env);
    return failures ? 1 : 0;
}
