// The administration module's text utilities over posted values and cookies.
#include <cstddef>
#include <cstdint>
#include <string>

#include "adminconf.h"
#include "coreshim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    in = in.substr(0, in.find('\0'));
    adminshim::FakeRequest req;
    request_rec* r = &req.rec;
    ac_begin_request(nullptr, "");
    ac_reset_report();
    int n = 0;
    ac_tokenize_args(r, in.c_str(), &n);
    ac_tokenize_list(r, in.c_str(), ',', &n);
    char* value = nullptr;
    ac_parse_key_value(r, in.c_str(), "name", &value, '&');
    ac_parse_key_value(r, in.c_str(), "AAT_CONT", &value, ';');
    ac_string_list* list = nullptr;
    ac_parse_array(r, in.c_str(), "AddType", &list);
    char* text = ap_pstrdup(req.p, in.c_str());
    ac_unescape_braces(text);
    text = ap_pstrdup(req.p, in.c_str());
    ac_unescape_form(text);
    text = ap_pstrdup(req.p, in.c_str());
    ac_strip_white(text);
    ac_quote_value(req.p, in.c_str());
    ac_escape_quotes(req.p, in.c_str());
    ac_escape_backslashes(req.p, in.c_str());
    ac_check_context(r, "apusers", in.c_str());
    // A quoted value reads back as one word with the same text.
    if (in.find_first_of("\"\\\r\n\t\v\f") == std::string::npos && !in.empty()) {
        char** words = ac_tokenize_args(r, ac_quote_value(req.p, in.c_str()), &n);
        std::string trimmed = in;
        bool inner_blank = false;
        size_t a = trimmed.find_first_not_of(' '), b = trimmed.find_last_not_of(' ');
        if (a != std::string::npos)
            inner_blank = trimmed.substr(a, b - a + 1).find(' ') != std::string::npos;
        if (words && inner_blank && (n != 1 || in != words[0]))
            __builtin_trap();
    }
    return 0;
}
