#include "platnet.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <string>

#include "platerror.h"
#include "platinternal.h"
#include "platsettings.h"

namespace pyxplat {

namespace {

std::string lower(const char* name) {
    std::string out;
    for (const char* p = name; *p; ++p)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (!out.empty() && out.back() == '.')
        out.pop_back();  // the root's dot
    return out;
}

bool under(const std::string& name, const std::string& domain) {
    return name == domain ||
           (name.size() > domain.size() &&
            name.compare(name.size() - domain.size() - 1, std::string::npos, "." + domain) == 0);
}

int lookup_error(int eai) {
    switch (eai) {
        case EAI_AGAIN:
            return kWsaTryAgain;
        case EAI_FAIL:
            return kWsaNoRecovery;
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return kWsaNoData;
        default:
            return kWsaHostNotFound;
    }
}

}  // namespace

int resolve_host(const char* name, std::vector<in_addr>* addresses) {
    if (!addresses)
        return record(kErrorInvalidParameter);
    addresses->clear();
    if (!name || !*name)
        return record(kWsaHostNotFound);
    const std::string host = lower(name);
    if (under(host, "invalid"))
        return record(kWsaHostNotFound);
    in_addr numeric;
    if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
        addresses->push_back(numeric);
        return 0;
    }
    if (settings().resolver != "system") {
        if (host != "localhost")
            return record(kWsaHostNotFound);
        in_addr loopback;
        loopback.s_addr = htonl(INADDR_LOOPBACK);
        addresses->push_back(loopback);
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (int rc = getaddrinfo(name, nullptr, &hints, &found))
        return record(lookup_error(rc));
    for (addrinfo* a = found; a; a = a->ai_next) {
        in_addr addr = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
        bool seen = false;
        for (const in_addr& known : *addresses) seen = seen || known.s_addr == addr.s_addr;
        if (!seen)
            addresses->push_back(addr);
    }
    freeaddrinfo(found);
    return addresses->empty() ? record(kWsaNoData) : 0;
}

}  // namespace pyxplat
