// The client-certificate expression language on the parser directly: tables
// of (expression, certificate values, expected result and messages).
#include "sslclientauth.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <map>
#include <string>
#include <vector>

namespace modsecure {
namespace {

using Values = std::map<int, std::string>;
using Messages = std::vector<std::string>;

void collect(void* context, const char* message) {
    static_cast<Messages*>(context)->push_back(message);
}

const char* value_of(void* context, int attribute) {
    auto* v = static_cast<const Values*>(context);
    auto it = v->find(attribute);
    return it == v->end() ? nullptr : it->second.c_str();
}

const char* const kSyntax = "mod_orvo_ssl: Syntax Error in SSLClientAuthRequire directive";
const char* const kSyntaxGroup = "mod_orvo_ssl: Syntax Error in SSLClientAuthGroup directive";
const char* const kBeforeNot = "mod_orvo_ssl: Invalid token preceding NOT or !";
const char* const kNoGroupsText =
    "mod_orvo_ssl: A group is specified in SSLClientAuthRequire but no groups are specified";

// Groups defined as SSLClientAuthGroup would define them.
class Groups {
public:
    void add(const std::string& name, const std::string& expression) {
        Messages ignored;
        list_.push_back({name, expression.empty()
                                   ? nullptr
                                   : auth_parse(expression.c_str(), kForGroup, collect, &ignored)});
    }
    ~Groups() {
        for (auto& g : list_) auth_free(g.second);
    }
    static AuthGroupFound lookup(void* context, const char* name, const auth_expr_node** tree) {
        auto* self = static_cast<Groups*>(context);
        if (self->list_.empty())
            return kNoGroups;
        for (auto& g : self->list_)
            if (strcasecmp(g.first.c_str(), name) == 0) {
                *tree = g.second;
                return kGroupFound;
            }
        return kGroupUndefined;
    }

private:
    std::vector<std::pair<std::string, auth_expr_node*>> list_;
};

struct Outcome {
    bool parsed;
    bool holds;
    Messages messages;  // of the parse, then of the evaluation
};

Outcome run(const std::string& expression, const Values& values, const Groups* groups = nullptr,
            AuthDirective directive = kForRequire) {
    Outcome o{false, false, {}};
    auth_expr_node* tree = auth_parse(expression.c_str(), directive, collect, &o.messages);
    o.parsed = tree != nullptr;
    if (tree) {
        AuthEvalContext c{value_of,       const_cast<Values*>(&values),
                          Groups::lookup, const_cast<Groups*>(groups),
                          collect,        &o.messages};
        if (!groups)
            c.group = nullptr;
        o.holds = auth_evaluate(tree, c);
        auth_free(tree);
    }
    return o;
}

std::string messages_text(const Messages& m) {
    std::string s;
    for (const auto& line : m) s += "[" + line + "]";
    return s;
}

TEST(SslClientAuthExpression, ParsesAndEvaluatesAsTheLanguageSays) {
    const std::string long4095(4095, 'a');
    const std::string long4096(4096, 'a');
    struct Case {
        const char* name;
        std::string expression;
        Values values;
        bool parsed;
        bool holds;
        Messages messages;
    } cases[] = {
        {"either name and the organisation",
         "(CN = Jane || CN = John) && O = Widgets",
         {{kAttrCommonName, "John"}, {kAttrOrg, "Widgets"}},
         true,
         true,
         {}},
        {"values compare with case",
         "(CN = Jane || CN = John) && O = Widgets",
         {{kAttrCommonName, "john"}, {kAttrOrg, "Widgets"}},
         true,
         false,
         {}},
        {"AND binds tighter than OR",
         "CN = Jane || CN = John && O = Widgets",
         {{kAttrCommonName, "Jane"}, {kAttrOrg, "Other"}},
         true,
         true,
         {}},
        {"AND binds tighter than OR, right side",
         "CN = Jane || CN = John && O = Widgets",
         {{kAttrCommonName, "John"}, {kAttrOrg, "Other"}},
         true,
         false,
         {}},
        {"a quoted value keeps blanks and words",
         "OU = \"Sales and Marketing\"",
         {{kAttrOrgUnit, "Sales and Marketing"}},
         true,
         true,
         {}},
        {"a quoted value may hold any characters",
         "E = \"jane@example.com\"",
         {{kAttrEmail, "jane@example.com"}},
         true,
         true,
         {}},
        {"an empty quoted value", "OU = \"\"", {{kAttrOrgUnit, ""}}, true, true, {}},
        {"NOT with the value absent is false",
         "NOT OU = Sales",
         {{kAttrCommonName, "x"}},
         true,
         false,
         {}},
        {"NOT with another value", "NOT OU = Sales", {{kAttrOrgUnit, "Eng"}}, true, true, {}},
        {"NOT with that value", "NOT OU = Sales", {{kAttrOrgUnit, "Sales"}}, true, false, {}},
        {"! is NOT", "!OU = Sales", {{kAttrOrgUnit, "Eng"}}, true, true, {}},
        {"a double NOT cancels", "NOT not CN = a", {{kAttrCommonName, "a"}}, true, true, {}},
        {"NOT of a group of terms",
         "!(CN = a || CN = b)",
         {{kAttrCommonName, "c"}},
         true,
         true,
         {}},
        {"! before = is !=", "CN != Jane", {{kAttrCommonName, "John"}}, true, true, {}},
        {"!= with the value absent is false", "CN != Jane", {}, true, false, {}},
        {"two expressions side by side are their AND",
         "CN = John O = Widgets",
         {{kAttrCommonName, "John"}, {kAttrOrg, "Other"}},
         true,
         false,
         {}},
        {"two expressions side by side, both hold",
         "CN = John O = Widgets",
         {{kAttrCommonName, "John"}, {kAttrOrg, "Widgets"}},
         true,
         true,
         {}},
        {"words and names without case",
         "cn = John AnD commonName = John oR o = x",
         {{kAttrCommonName, "John"}},
         true,
         true,
         {}},
        {"issuer names long and short",
         "ISSUERCOMMONNAME = CA && IOU = Unit && IPC = \"12\"",
         {{kAttrIssuerCommonName, "CA"},
          {kAttrIssuerOrgUnit, "Unit"},
          {kAttrIssuerPostalCode, "12"}},
         true,
         true,
         {}},
        {"blanks of every kind", "\tCN\r\n=\nJane ", {{kAttrCommonName, "Jane"}}, true, true, {}},
        {"no blanks at all",
         "CN=Jane&&O=W",
         {{kAttrCommonName, "Jane"}, {kAttrOrg, "W"}},
         true,
         true,
         {}},
        {"a word of 4095 characters",
         "CN = " + long4095,
         {{kAttrCommonName, long4095}},
         true,
         true,
         {}},
        {"a quoted value of 4095 characters",
         "CN = \"" + long4095 + "\"",
         {{kAttrCommonName, long4095}},
         true,
         true,
         {}},
        {"a word of 4096 characters is invalid", "CN = " + long4096, {}, false, false, {kSyntax}},
        {"a quoted value of 4096 characters is invalid",
         "CN = \"" + long4096 + "\"",
         {},
         false,
         false,
         {kSyntax}},
        {"NOT after an attribute", "CN ! = x", {}, false, false, {kBeforeNot, kSyntax}},
        {"not after a value", "CN = x not CN = y", {}, false, false, {kBeforeNot, kSyntax}},
        {"a single & is invalid", "CN = a & O = b", {}, false, false, {kSyntax}},
        {"a single | is invalid", "CN = a | O = b", {}, false, false, {kSyntax}},
        {"an unclosed quote", "CN = \"Jane", {}, false, false, {kSyntax}},
        {"a missing value", "CN = ", {}, false, false, {kSyntax}},
        {"a missing comparison", "CN Jane", {}, false, false, {kSyntax}},
        {"an attribute as the value", "CN = O", {}, false, false, {kSyntax}},
        {"a missing closing parenthesis", "(CN = a", {}, false, false, {kSyntax}},
        {"a stray closing parenthesis", "CN = a)", {}, false, false, {kSyntax}},
        {"an operator at the end", "CN = a ||", {}, false, false, {kSyntax}},
        {"an operator at the start", "&& CN = a", {}, false, false, {kSyntax}},
        {"a value must not start with a digit", "PC = 12345", {}, false, false, {kSyntax}},
        {"a failure deep inside frees the partial tree",
         "(CN = a && (O = b || OU = c)) && ((",
         {},
         false,
         false,
         {kSyntax}},
        {"an empty text gives no tree and no message", "", {}, false, false, {}},
        {"blanks only give no tree and no message", "  \t ", {}, false, false, {}},
        {"an invalid first token gives no message", "#CN = a", {}, false, false, {}},
        {"a value as the first token", "Jane", {}, false, false, {kSyntax}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.expression, c.values);
        EXPECT_EQ(o.parsed, c.parsed);
        EXPECT_EQ(o.holds, c.holds);
        EXPECT_EQ(messages_text(o.messages), messages_text(c.messages));
    }
}

TEST(SslClientAuthExpression, AGroupSyntaxErrorNamesItsDirective) {
    Messages m;
    EXPECT_EQ(auth_parse("CN = (", kForGroup, collect, &m), nullptr);
    EXPECT_EQ(messages_text(m), messages_text({kSyntaxGroup}));
    m.clear();
    EXPECT_EQ(auth_parse("CN = (", kForRequire, collect, &m), nullptr);
    EXPECT_EQ(messages_text(m), messages_text({kSyntax}));
}

TEST(SslClientAuthExpression, GroupsHoldByTheirTrees) {
    Groups none;
    Groups some;
    some.add("admins", "CN = Jane || CN = Joe");
    some.add("Admins", "CN = Nobody");  // a later group of the same name never counts
    some.add("broken", "");             // its expression did not parse
    some.add("loop", "G = loop || CN = Jane");
    some.add("nested", "G = admins && O = Widgets");
    const std::string undefined =
        "mod_orvo_ssl: The group staff is specified in SSLClientAuthRequire is not defined";
    struct Case {
        const char* name;
        const char* expression;
        const Groups* groups;
        Values values;
        bool holds;
        Messages messages;
    } cases[] = {
        {"no groups at all",
         "G = admins",
         &none,
         {{kAttrCommonName, "Jane"}},
         false,
         {kNoGroupsText}},
        {"!= without groups holds", "G != admins", &none, {}, true, {kNoGroupsText}},
        {"a member", "G = admins", &some, {{kAttrCommonName, "Joe"}}, true, {}},
        {"names without case, the first group counts",
         "GROUP = ADMINS",
         &some,
         {{kAttrCommonName, "Jane"}},
         true,
         {}},
        {"not a member", "G = admins", &some, {{kAttrCommonName, "Ann"}}, false, {}},
        {"!= of a member", "G != admins", &some, {{kAttrCommonName, "Jane"}}, false, {}},
        {"an undefined group", "G = staff", &some, {{kAttrCommonName, "Jane"}}, false, {undefined}},
        {"!= of an undefined group", "G != staff", &some, {}, true, {undefined}},
        {"a group without a tree never holds",
         "G = broken",
         &some,
         {{kAttrCommonName, "Jane"}},
         false,
         {}},
        {"NOT of a group", "NOT G = admins", &some, {{kAttrCommonName, "Ann"}}, true, {}},
        {"a group naming itself does not recurse",
         "G = loop",
         &some,
         {{kAttrCommonName, "Jane"}},
         true,
         {}},
        {"a group naming itself, no other way in",
         "G = loop",
         &some,
         {{kAttrCommonName, "Ann"}},
         false,
         {}},
        {"a group inside a group",
         "G = nested",
         &some,
         {{kAttrCommonName, "Joe"}, {kAttrOrg, "Widgets"}},
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run(c.expression, c.values, c.groups);
        EXPECT_TRUE(o.parsed);
        EXPECT_EQ(o.holds, c.holds);
        EXPECT_EQ(messages_text(o.messages), messages_text(c.messages));
    }
}

// Trace lines go to standard error; the flag is process-wide, so each case
// turns it off again.
class SslClientAuthTrace : public ::testing::Test {
protected:
    void SetUp() override { auth_set_trace(true); }
    void TearDown() override { auth_set_trace(false); }
};

TEST_F(SslClientAuthTrace, AParseWritesTokensProductionsAndNodes) {
    Messages m;
    testing::internal::CaptureStderr();
    auth_expr_node* tree = auth_parse("CN = Jane && !O = \"W x\"", kForRequire, collect, &m);
    std::string parse = testing::internal::GetCapturedStderr();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(parse,
              "\nCreating Parse Tree for: CN = Jane && !O = \"W x\"\n"
              "      found attribute \n"
              "   Handling Expression Production\n"
              "   Handling Term Production\n"
              "   Handling Factor Production\n"
              "      found =\n"
              "      found value \n"
              "      found AND\n"
              "      found NOT\n"
              "   Handling Factor Production\n"
              "      found attribute \n"
              "   Handling Factor Production\n"
              "      found =\n"
              "      found value token\n"
              "LEAF NODE  attribute = 8\n"
              "           value = Jane\n"
              "           negate =  0\n"
              "\n"
              "LEAF NODE  attribute = 12\n"
              "           value = W x\n"
              "           negate =  1\n"
              "\n"
              "OP NODE    op = 2\n"
              "           negate =  0\n"
              "\n");

    // Both sides are always compared; an absent value is not.
    Values v{{kAttrCommonName, "Jane"}};
    testing::internal::CaptureStderr();
    AuthEvalContext c{value_of, &v, nullptr, nullptr, collect, &m};
    EXPECT_TRUE(auth_evaluate(tree, c) == false);
    v[kAttrOrg] = "Q";
    EXPECT_TRUE(auth_evaluate(tree, c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Comparing |Jane| to |Jane|\n"
              "Comparing |Jane| to |Jane|\n"
              "Comparing |W x| to |Q|\n");

    testing::internal::CaptureStderr();
    auth_free(tree);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "     Terminal Node Free:\n"
              "          attribute = 8\n"
              "          value = Jane\n"
              "     Terminal Node Free:\n"
              "          attribute = 12\n"
              "          value = W x\n"
              "     Non Terminal Node Free:\n"
              "          logicalop = 2\n");
    EXPECT_TRUE(m.empty());
}

TEST_F(SslClientAuthTrace, ASyntaxErrorFreesThePartialTree) {
    Messages m;
    testing::internal::CaptureStderr();
    EXPECT_EQ(auth_parse("CN = a || & ", kForRequire, collect, &m), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\nCreating Parse Tree for: CN = a || & \n"
              "      found attribute \n"
              "   Handling Expression Production\n"
              "   Handling Term Production\n"
              "   Handling Factor Production\n"
              "      found =\n"
              "      found value \n"
              "      found OR\n"
              "      found invalid token\n"
              "   Handling Term Production\n"
              "   Handling Factor Production\n"
              "Freeing Partial Parse Tree Due To Syntax Error\n"
              "     Terminal Node Free:\n"
              "          attribute = 8\n"
              "          value = a\n"
              "     Non Terminal Node Free:\n"
              "          logicalop = 3\n"
              "Done Freeing Partial Parse Tree\n");
    EXPECT_EQ(messages_text(m), messages_text({kSyntax}));
}

TEST_F(SslClientAuthTrace, EveryTokenHasItsLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string line;  // the first token's
    } cases[] = {
        {"open", "(", "      found (\n"},
        {"close", ")", "      found )\n"},
        {"equal", "=", "      found =\n"},
        {"not equal", "!=", "      found !=\n"},
        {"and", "and", "      found AND\n"},
        {"or", "||", "      found OR\n"},
        {"not", "!x", "      found NOT\n"},
        {"invalid", "#", "      found invalid token\n"},
        {"word too long", std::string(4096, 'w'), "      token length exceeded\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Messages m;
        testing::internal::CaptureStderr();
        auth_free(auth_parse(c.text.c_str(), kForRequire, collect, &m));
        std::string out = testing::internal::GetCapturedStderr();
        std::string head = "\nCreating Parse Tree for: " + c.text + "\n";
        ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
        EXPECT_EQ(out.substr(head.size(), c.line.size()), c.line);
    }
    Messages m;
    testing::internal::CaptureStderr();
    auth_free(auth_parse("CN = a not", kForRequire, collect, &m));
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("      found invalid token (could have been not)\n"), std::string::npos);
}

TEST_F(SslClientAuthTrace, AGroupCheckIsTraced) {
    Groups groups;
    groups.add("admins", "CN = Jane");
    Messages m;
    auth_expr_node* tree = auth_parse("G = admins", kForRequire, collect, &m);
    ASSERT_NE(tree, nullptr);
    Values v{{kAttrCommonName, "Jane"}};
    AuthEvalContext c{value_of, &v, Groups::lookup, &groups, collect, &m};
    testing::internal::CaptureStderr();
    EXPECT_TRUE(auth_evaluate(tree, c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Checking group admins\n"
              "Comparing |Jane| to |Jane|\n");
    auth_set_trace(false);
    auth_free(tree);
}

TEST(SslClientAuthExpression, TreesAreNoDeeperThanTheirText) {
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "(";
    deep += "CN = a";
    for (int i = 0; i < 2000; ++i) deep += ")";
    std::string chain;
    for (int i = 0; i < 2000; ++i) chain += "CN=a ";
    Messages m;
    Values v{{kAttrCommonName, "a"}};
    for (const std::string& text : {deep, chain}) {
        auth_expr_node* tree = auth_parse(text.c_str(), kForRequire, collect, &m);
        ASSERT_NE(tree, nullptr);
        EXPECT_LE(auth_tree_depth(tree), static_cast<int>(text.size()));
        AuthEvalContext c{value_of, &v, nullptr, nullptr, collect, &m};
        EXPECT_TRUE(auth_evaluate(tree, c));
        auth_free(tree);
    }
    EXPECT_TRUE(m.empty());
}

}  // namespace
}  // namespace modsecure
