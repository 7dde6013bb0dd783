// The texts that come from clients and from the IIS configuration.
#include "iisparse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(IisParse, AllHttp) {
    struct Case {
        const char* name;
        std::string text;
        std::string headers;  // "name=value;" each
    } cases[] = {
        {"two headers", "HTTP_HOST:a\nHTTP_ACCEPT_LANGUAGE: en\n", "host=a;accept-language=en;"},
        {"no line feed", "HTTP_HOST:a", ""},
        {"carriage returns", "HTTP_HOST:\t a\r\n\r\nHTTP_X:1\n", "host=a;x=1;"},
        {"old-URL header dropped", "HTTP_X_ORVO_OLD_URL:/a\nHTTP_Y:2\n", "y=2;"},
        {"short line skipped", "HTT\nHTTP_Y:2\n", "y=2;"},
        {"no colon skipped", "HTTP_NOCOLON\nHTTP_Y:2\n", "y=2;"},
        {"colon inside the prefix", "HT:P_X\nHTTP_Y:2\n", "y=2;"},
        {"digits stay", "HTTP_X_2B:v\n", "x-2b=v;"},
        {"empty value", "HTTP_E:\n", "e=;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        std::vector<const char*> names, values;
        int n = iis_parse_all_http(buffer.data(), &names, &values);
        std::string got;
        for (int i = 0; i < n; ++i) got += std::string(names[i]) + "=" + values[i] + ";";
        EXPECT_EQ(c.headers, got);
    }
}

TEST(IisParse, BindingPorts) {
    struct Case {
        const char* name;
        const char* binding;
        int port;
    } cases[] = {
        {"colon port colon", ":8080:", 8080}, {"address and host", "10.0.0.1:81:www", 81},
        {"no colon", "8080", 80},             {"one colon", ":8080", 80},
        {"empty port", "::", 0},              {"not a number", ":8x:", 0},
        {"empty", "", 80},                    {"huge", ":99999999999999:", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.port, iis_binding_port(c.binding)) << c.name;
}

TEST(IisParse, RegistryMaps) {
    std::map<std::string, std::string> urls, mimes;
    iis_add_virtual_root("/scripts/,x", "D,5", &urls);
    iis_add_virtual_root("/scripts", "E", &urls);
    iis_add_virtual_root("/", "C:\\root", &urls);
    EXPECT_EQ((std::map<std::string, std::string>{{"/", "C:\\root"}, {"/scripts", "D"}}), urls);
    iis_add_mime_name("text/html,htm,,h", &mimes);
    iis_add_mime_name("image/gif gif", &mimes);
    iis_add_mime_name("lonely", &mimes);
    iis_add_mime_name(",,,", &mimes);
    iis_add_mime_string(".txt,text/plain", &mimes);
    iis_add_mime_string("nocomma", &mimes);
    EXPECT_EQ((std::map<std::string, std::string>{
                  {".txt", "text/plain"}, {"gif", "image/gif"}, {"htm", "text/html"}}),
              mimes);
}
