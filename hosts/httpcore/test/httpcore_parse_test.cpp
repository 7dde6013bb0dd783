// The request-head parser and the chunked-body decoder.
#include <gtest/gtest.h>

#include "reqparse.h"

using namespace httpcore;

TEST(HeadParser, LinesGiveTheHeadOrTheRefusal) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int result;
        const char* method;
        const char* uri;
        int proto;
        size_t fields;
    } cases[] = {
        {"simple", {"GET / HTTP/1.0", ""}, 1, "GET", "/", 1000, 0},
        {"blank lines first",
         {"", "\r", "HEAD /x HTTP/1.1\r", "Host: a\r", "\r"},
         1,
         "HEAD",
         "/x",
         1001,
         1},
        {"continuation", {"GET / HTTP/1.1", "A: b", "  c", ""}, 1, "GET", "/", 1001, 1},
        {"continuation first", {"GET / HTTP/1.1", " c"}, 400, "GET", "/", 1001, 0},
        {"no colon", {"GET / HTTP/1.1", "Nothing"}, 400, "GET", "/", 1001, 0},
        {"space in name", {"GET / HTTP/1.1", "A b: c"}, 400, "GET", "/", 1001, 0},
        {"NUL", {"GET / HTTP/1.1", std::string("A: b\0c", 6)}, 400, "GET", "/", 1001, 0},
        {"bad protocol", {"GET / HTTQ/1.1"}, 400, "GET", "/", 0, 0},
        {"major 2", {"GET / HTTP/2.0"}, 505, "GET", "/", 0, 0},
        {"control in uri", {"GET /\x01 HTTP/1.0"}, 400, "GET", "/\x01", 1000, 0},
        {"bad method", {"G(T / HTTP/1.0"}, 400, "G(T", "", 0, 0},
    };
    for (const Case& c : cases) {
        HeadParser p(Limits{});
        int rc = 0;
        for (const std::string& l : c.lines) {
            rc = p.add_line(l);
            if (rc != 0)
                break;
        }
        EXPECT_EQ(c.result, rc) << c.name;
        EXPECT_EQ(c.method, p.head().method) << c.name;
        if (rc == 1) {
            EXPECT_EQ(c.uri, p.head().uri) << c.name;
            EXPECT_EQ(c.proto, p.head().proto_num) << c.name;
            EXPECT_EQ(c.fields, p.head().fields.size()) << c.name;
        }
    }
}

TEST(HeadParser, LimitsAreKept) {
    Limits l;
    l.request_line = 20;
    l.field_size = 10;
    l.fields = 2;
    HeadParser p(l);
    EXPECT_EQ(414, p.too_long());
    EXPECT_EQ(414, p.add_line("GET /" + std::string(20, 'a') + " HTTP/1.0"));
    HeadParser q(l);
    EXPECT_EQ(0, q.add_line("GET / HTTP/1.0"));
    EXPECT_EQ(400, q.too_long());
    EXPECT_EQ(0, q.add_line("A: 1"));
    EXPECT_EQ(0, q.add_line("B: 2"));
    EXPECT_EQ(400, q.add_line("C: 3"));
    HeadParser r(l);
    r.add_line("GET / HTTP/1.0");
    EXPECT_EQ(400, r.add_line("A: 12345678"));
}

TEST(ChunkDecoder, DecodesWhateverTheSplit) {
    struct Case {
        const char* name;
        std::string in;
        bool ok;
        std::string body;
    } cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true, "hello world"},
        {"extension and trailer", "3;x=y\r\nabc\r\n0\r\nT: v\r\n\r\n", true, "abc"},
        {"bare line ends", "2\nab\n0\n\n", true, "ab"},
        {"upper-case hex", "A\r\n0123456789\r\n0\r\n\r\n", true, "0123456789"},
        {"no digits", "\r\nab\r\n", false, ""},
        {"junk after size", "2x\r\nab\r\n", false, ""},
        {"missing line end", "2\r\nabc\r\n", false, "ab"},
        {"huge size", "1000000000000000\r\n", false, ""},
    };
    for (const Case& c : cases) {
        for (size_t step : {size_t(1), size_t(3), c.in.size()}) {
            ChunkDecoder d;
            std::string out;
            bool failed = false;
            for (size_t at = 0; at < c.in.size() && !failed && !d.done();) {
                size_t n = std::min(step, c.in.size() - at);
                size_t off = 0;
                while (off < n) {
                    char buf[4];
                    size_t used = 0, produced = 0;
                    auto res =
                        d.feed(c.in.data() + at + off, n - off, &used, buf, sizeof buf, &produced);
                    out.append(buf, produced);
                    off += used;
                    if (res == ChunkDecoder::kError) {
                        failed = true;
                        break;
                    }
                    if (res == ChunkDecoder::kDone || (res == ChunkDecoder::kNeedMore && used == 0))
                        break;
                }
                at += n;
            }
            EXPECT_EQ(c.ok, !failed && d.done()) << c.name << " step " << step;
            if (c.ok) {
                EXPECT_EQ(c.body, out) << c.name << " step " << step;
            }
        }
    }
}
