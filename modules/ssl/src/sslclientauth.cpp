// The client-certificate expression language: a tokenizer over the text, a
// recursive-descent parser (AND binds tighter than OR; expressions side by
// side are joined by AND) and the evaluation of trees.
#include "sslclientauth.h"

#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace modsecure {

namespace {

std::atomic<bool> g_trace{false};

// Trace lines go to standard error, one flush per line, so that they
// interleave sensibly with the server's own output.
void trace_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

struct AttributeName {
    const char* long_name;
    const char* short_name;
    int id;
};

const AttributeName kAttributes[] = {
    {"ISSUERSTATEORPROVINCE", "IST", kAttrIssuerStateOrProvince},
    {"ISSUERCOMMONNAME", "ICN", kAttrIssuerCommonName},
    {"ISSUERORGUNIT", "IOU", kAttrIssuerOrgUnit},
    {"ISSUERCOUNTRY", "IC", kAttrIssuerCountry},
    {"ISSUERLOCALITY", "IL", kAttrIssuerLocality},
    {"ISSUERORG", "IO", kAttrIssuerOrg},
    {"ISSUEREMAIL", "IE", kAttrIssuerEmail},
    {"STATEORPROVINCE", "ST", kAttrStateOrProvince},
    {"COMMONNAME", "CN", kAttrCommonName},
    {"ORGUNIT", "OU", kAttrOrgUnit},
    {"COUNTRY", "C", kAttrCountry},
    {"LOCALITY", "L", kAttrLocality},
    {"ORG", "O", kAttrOrg},
    {"EMAIL", "E", kAttrEmail},
    {"POSTALCODE", "PC", kAttrPostalCode},
    {"ISSUERPOSTALCODE", "IPC", kAttrIssuerPostalCode},
    {"GROUP", "G", kAttrGroup},
};

constexpr size_t kMaxTokenText = 4095;

enum Token {
    kTokStart,
    kTokEnd,
    kTokOpen,
    kTokClose,
    kTokComparison,
    kTokAnd,
    kTokOr,
    kTokNot,
    kTokAttribute,
    kTokValue,
    kTokInvalid
};

const char* const kSyntaxRequire = "mod_orvo_ssl: Syntax Error in SSLClientAuthRequire directive";
const char* const kSyntaxGroup = "mod_orvo_ssl: Syntax Error in SSLClientAuthGroup directive";

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    Parser(const char* text, AuthDirective directive, AuthLogSink log, void* log_context)
        : at_(text), directive_(directive), log_(log), log_context_(log_context) {}

    auth_expr_node* parse() {
        next();
        if (token_ == kTokInvalid || token_ == kTokEnd)
            return nullptr;
        auth_expr_node* tree = expression_list();
        if (!error_)
            return tree;
        if (g_trace)
            trace_line("Freeing Partial Parse Tree Due To Syntax Error");
        auth_free(tree);
        if (g_trace)
            trace_line("Done Freeing Partial Parse Tree");
        return nullptr;
    }

private:
    void log(const char* message) {
        if (log_)
            log_(log_context_, message);
    }

    void syntax_error() {
        if (error_)
            return;
        error_ = true;
        log(directive_ == kForGroup ? kSyntaxGroup : kSyntaxRequire);
    }

    static void found(const char* what) {
        if (g_trace)
            trace_line("      %s", what);
    }

    // Reads the next token into token_ and its text, attribute or comparison.
    void next() {
        previous_ = token_;
        text_.clear();
        while (is_blank(*at_)) ++at_;
        char c = *at_;
        if (c == '\0') {
            token_ = kTokEnd;
            return;
        }
        ++at_;
        switch (c) {
            case '(':
                token_ = kTokOpen;
                found("found (");
                return;
            case ')':
                token_ = kTokClose;
                found("found )");
                return;
            case '=':
                token_ = kTokComparison;
                comparison_ = kOpEqual;
                found("found =");
                return;
            case '!':
                if (*at_ == '=') {
                    ++at_;
                    token_ = kTokComparison;
                    comparison_ = kOpNotEqual;
                    found("found !=");
                    return;
                }
                not_token();
                return;
            case '&':
            case '|':
                if (*at_ == c) {
                    ++at_;
                    token_ = c == '&' ? kTokAnd : kTokOr;
                    found(c == '&' ? "found AND" : "found OR");
                    return;
                }
                token_ = kTokInvalid;
                found("found invalid token");
                return;
            case '"':
                quoted();
                return;
            default:
                break;
        }
        if (is_letter(c)) {
            --at_;
            word();
            return;
        }
        token_ = kTokInvalid;
        found("found invalid token");
    }

    void not_token() {
        if (previous_ == kTokStart || previous_ == kTokAnd || previous_ == kTokOr ||
            previous_ == kTokOpen || previous_ == kTokNot) {
            token_ = kTokNot;
            found("found NOT");
            return;
        }
        log("mod_orvo_ssl: Invalid token preceding NOT or !");
        token_ = kTokInvalid;
        found("found invalid token (could have been not)");
    }

    void quoted() {
        const char* close = std::strchr(at_, '"');
        if (!close) {
            at_ += std::strlen(at_);
            token_ = kTokInvalid;
            found("found invalid token");
            return;
        }
        size_t n = static_cast<size_t>(close - at_);
        if (n > kMaxTokenText) {
            at_ = close + 1;
            token_ = kTokInvalid;
            found("token length exceeded");
            return;
        }
        text_.assign(at_, n);
        at_ = close + 1;
        token_ = kTokValue;
        found("found value token");
    }

    void word() {
        const char* start = at_;
        while (is_letter(*at_) || is_digit(*at_)) ++at_;
        size_t n = static_cast<size_t>(at_ - start);
        if (n > kMaxTokenText) {
            token_ = kTokInvalid;
            found("token length exceeded");
            return;
        }
        text_.assign(start, n);
        if (strcasecmp(text_.c_str(), "and") == 0) {
            token_ = kTokAnd;
            found("found AND");
            return;
        }
        if (strcasecmp(text_.c_str(), "or") == 0) {
            token_ = kTokOr;
            found("found OR");
            return;
        }
        if (strcasecmp(text_.c_str(), "not") == 0) {
            not_token();
            return;
        }
        int id = auth_attribute_id(text_.c_str());
        if (id >= 0) {
            token_ = kTokAttribute;
            attribute_ = id;
            found("found attribute ");
            return;
        }
        token_ = kTokValue;
        found("found value ");
    }

    static auth_expr_node* op_node(int op, auth_expr_node* left, auth_expr_node* right) {
        auto* n = static_cast<auth_expr_node*>(std::calloc(1, sizeof(auth_expr_node)));
        if (!n) {
            auth_free(left);
            auth_free(right);
            return nullptr;
        }
        n->op = op;
        n->left = left;
        n->right = right;
        return n;
    }

    // The parts built so far are returned even after an error, so that the
    // caller frees the whole partial tree at once.
    auth_expr_node* expression_list() {
        auth_expr_node* tree = expression();
        while (!error_ && token_ != kTokEnd) {
            auth_expr_node* more = expression();
            tree = op_node(kOpAnd, tree, more);
            if (!tree)
                syntax_error();
        }
        return tree;
    }

    auth_expr_node* expression() {
        if (g_trace)
            trace_line("   Handling Expression Production");
        auth_expr_node* tree = term();
        while (!error_ && token_ == kTokOr) {
            next();
            auth_expr_node* more = term();
            tree = op_node(kOpOr, tree, more);
            if (!tree)
                syntax_error();
        }
        return tree;
    }

    auth_expr_node* term() {
        if (g_trace)
            trace_line("   Handling Term Production");
        auth_expr_node* tree = factor();
        while (!error_ && token_ == kTokAnd) {
            next();
            auth_expr_node* more = factor();
            tree = op_node(kOpAnd, tree, more);
            if (!tree)
                syntax_error();
        }
        return tree;
    }

    auth_expr_node* factor() {
        if (g_trace)
            trace_line("   Handling Factor Production");
        switch (token_) {
            case kTokOpen: {
                next();
                auth_expr_node* inner = expression();
                if (error_)
                    return inner;
                if (token_ != kTokClose) {
                    syntax_error();
                    return inner;
                }
                next();
                return inner;
            }
            case kTokAttribute: {
                int attribute = attribute_;
                next();
                if (token_ != kTokComparison) {
                    syntax_error();
                    return nullptr;
                }
                int comparison = comparison_;
                next();
                if (token_ != kTokValue) {
                    syntax_error();
                    return nullptr;
                }
                auto* leaf = static_cast<auth_expr_node*>(std::calloc(1, sizeof(auth_expr_node)));
                char* value = static_cast<char*>(std::malloc(text_.size() + 1));
                if (!leaf || !value) {
                    std::free(leaf);
                    std::free(value);
                    syntax_error();
                    return nullptr;
                }
                std::memcpy(value, text_.c_str(), text_.size() + 1);
                leaf->op = comparison;
                leaf->attribute = attribute;
                leaf->value = value;
                next();
                return leaf;
            }
            case kTokNot: {
                next();
                auth_expr_node* inner = factor();
                if (inner)
                    inner->negate ^= 1;
                return inner;
            }
            default:
                syntax_error();
                return nullptr;
        }
    }

    const char* at_;
    AuthDirective directive_;
    AuthLogSink log_;
    void* log_context_;
    Token token_ = kTokStart;
    Token previous_ = kTokStart;
    std::string text_;
    int attribute_ = 0;
    int comparison_ = kOpEqual;
    bool error_ = false;
};

void dump(const auth_expr_node* n) {
    if (!n)
        return;
    dump(n->left);
    dump(n->right);
    if (n->op == kOpEqual || n->op == kOpNotEqual) {
        trace_line("LEAF NODE  attribute = %d", n->attribute);
        trace_line("           value = %s", n->value);
    } else {
        trace_line("OP NODE    op = %d", n->op);
    }
    trace_line("           negate =  %d", n->negate);
    trace_line("%s", "");
}

bool is_leaf(const auth_expr_node* n) {
    return n->op == kOpEqual || n->op == kOpNotEqual;
}

// The groups being evaluated on this path: a group that names itself,
// directly or through others, does not hold instead of recursing forever.
struct GroupPath {
    const auth_expr_node* tree;
    const GroupPath* outer;
};

bool evaluate(const auth_expr_node* n, const AuthEvalContext& c, const GroupPath* path);

void log_to(const AuthEvalContext& c, const char* message) {
    if (c.log)
        c.log(c.log_context, message);
}

bool group_holds(const char* name, const AuthEvalContext& c, const GroupPath* path) {
    const auth_expr_node* tree = nullptr;
    AuthGroupFound found = c.group ? c.group(c.group_context, name, &tree) : kNoGroups;
    if (found == kNoGroups) {
        log_to(c,
               "mod_orvo_ssl: A group is specified in SSLClientAuthRequire but no groups are "
               "specified");
        return false;
    }
    if (found == kGroupUndefined) {
        std::string m = std::string("mod_orvo_ssl: The group ") + name +
                        " is specified in SSLClientAuthRequire is not defined";
        log_to(c, m.c_str());
        return false;
    }
    if (!tree)
        return false;
    for (const GroupPath* p = path; p; p = p->outer)
        if (p->tree == tree)
            return false;
    GroupPath inner{tree, path};
    return evaluate(tree, c, &inner);
}

bool evaluate(const auth_expr_node* n, const AuthEvalContext& c, const GroupPath* path) {
    if (!n)
        return false;
    if (!is_leaf(n)) {
        bool l = evaluate(n->left, c, path);
        bool r = evaluate(n->right, c, path);
        bool v = n->op == kOpAnd ? (l && r) : (l || r);
        return n->negate ? !v : v;
    }
    bool v;
    if (n->attribute == kAttrGroup) {
        if (g_trace)
            trace_line("Checking group %s", n->value);
        bool holds = group_holds(n->value, c, path);
        v = n->op == kOpEqual ? holds : !holds;
    } else {
        const char* cert = c.value ? c.value(c.value_context, n->attribute) : nullptr;
        if (!cert)
            return false;
        if (g_trace)
            trace_line("Comparing |%s| to |%s|", n->value, cert);
        bool same = std::strcmp(n->value, cert) == 0;
        v = n->op == kOpEqual ? same : !same;
    }
    return n->negate ? !v : v;
}

}  // namespace

void auth_set_trace(bool on) {
    g_trace = on;
}

bool auth_trace() {
    return g_trace;
}

int auth_attribute_id(const char* name) {
    for (const AttributeName& a : kAttributes)
        if (strcasecmp(name, a.long_name) == 0 || strcasecmp(name, a.short_name) == 0)
            return a.id;
    return -1;
}

auth_expr_node* auth_parse(const char* text, AuthDirective directive, AuthLogSink log,
                           void* log_context) {
    if (!text)
        return nullptr;
    if (g_trace) {
        std::fprintf(stderr, "\nCreating Parse Tree for: %s\n", text);
        std::fflush(stderr);
    }
    Parser parser(text, directive, log, log_context);
    auth_expr_node* tree = parser.parse();
    if (tree && g_trace)
        dump(tree);
    return tree;
}

void auth_free(auth_expr_node* n) {
    if (!n)
        return;
    auth_free(n->left);
    auth_free(n->right);
    if (g_trace) {
        if (is_leaf(n)) {
            trace_line("     Terminal Node Free:");
            trace_line("          attribute = %d", n->attribute);
            trace_line("          value = %s", n->value ? n->value : "");
        } else {
            trace_line("     Non Terminal Node Free:");
            trace_line("          logicalop = %d", n->op);
        }
    }
    std::free(n->value);
    std::free(n);
}

void auth_release(auth_expr_node* n) {
    if (!n)
        return;
    auth_release(n->left);
    auth_release(n->right);
    std::free(n->value);
    std::free(n);
}

bool auth_evaluate(const auth_expr_node* tree, const AuthEvalContext& context) {
    return evaluate(tree, context, nullptr);
}

int auth_tree_depth(const auth_expr_node* tree) {
    if (!tree)
        return 0;
    int l = auth_tree_depth(tree->left);
    int r = auth_tree_depth(tree->right);
    return 1 + (l > r ? l : r);
}

}  // namespace modsecure
