// The client-certificate expression language of SSLClientAuthRequire and
// SSLClientAuthGroup: tokenizer, parser, trees and their evaluation against
// the certificate values of one connection. Free of the server's functions
// (messages go to a sink, trace lines to standard error), so that tests and a
// fuzzer drive exactly this code.
#ifndef SSLCLIENTAUTH_H
#define SSLCLIENTAUTH_H

namespace modsecure {

// Attribute ids of the expression language; GROUP names a group.
enum AuthAttribute {
    kAttrIssuerStateOrProvince = 0,
    kAttrIssuerCommonName = 1,
    kAttrIssuerOrgUnit = 2,
    kAttrIssuerCountry = 3,
    kAttrIssuerLocality = 4,
    kAttrIssuerOrg = 5,
    kAttrIssuerEmail = 6,
    kAttrStateOrProvince = 7,
    kAttrCommonName = 8,
    kAttrOrgUnit = 9,
    kAttrCountry = 10,
    kAttrLocality = 11,
    kAttrOrg = 12,
    kAttrEmail = 13,
    kAttrPostalCode = 14,
    kAttrIssuerPostalCode = 15,
    kAttrGroup = 100
};

// A leaf's comparison and an operator node's operator share one field.
enum AuthOp { kOpEqual = 0, kOpNotEqual = 1, kOpAnd = 2, kOpOr = 3 };

// A leaf (op 0 or 1) compares one attribute with its own copy of a value; an
// operator node (op 2 or 3) joins two subtrees. Allocated outside any pool.
struct auth_expr_node {
    int op;
    int attribute;  // leaves only
    char* value;    // leaves only
    int negate;
    auth_expr_node* left;  // operator nodes only
    auth_expr_node* right;
};

// Where the parser's and the evaluator's error messages go (the whole text,
// "mod_orvo_ssl: " included).
using AuthLogSink = void (*)(void* context, const char* message);

// The process-wide expression-trace flag (SSLClientAuthRequireTraceOn).
void auth_set_trace(bool on);
bool auth_trace();

enum AuthDirective { kForRequire, kForGroup };

// The tree of an expression, or null (after the messages) when the text is
// empty, begins with an invalid token or has a syntax error.
auth_expr_node* auth_parse(const char* text, AuthDirective directive, AuthLogSink log,
                           void* log_context);

// Frees a tree (trace lines per node when tracing).
void auth_free(auth_expr_node* tree);
// Frees a tree without trace lines, when its configuration goes away.
void auth_release(auth_expr_node* tree);

// The certificate value of an attribute (0..15), or null when absent.
using AuthValueSource = const char* (*)(void* context, int attribute);

// The first group of a name (without case) in the request's server's list.
enum AuthGroupFound { kNoGroups, kGroupUndefined, kGroupFound };
using AuthGroupLookup = AuthGroupFound (*)(void* context, const char* name,
                                           const auth_expr_node** tree);

struct AuthEvalContext {
    AuthValueSource value;
    void* value_context;
    AuthGroupLookup group;  // null: no groups
    void* group_context;
    AuthLogSink log;
    void* log_context;
};

bool auth_evaluate(const auth_expr_node* tree, const AuthEvalContext& context);

// The attribute id of a long or short name (without case), or -1.
int auth_attribute_id(const char* name);

// The deepest path of a tree, counting nodes.
int auth_tree_depth(const auth_expr_node* tree);

}  // namespace modsecure

#endif
