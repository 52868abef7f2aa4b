// sdtcard serve under attack from this machine: requests no browser sends, made to end,
// bloat, starve or mislead the service, each against the real service on a virtual reader.
#include "serve_fixture.h"

#include <string>

namespace {

using nlohmann::json;

class ServeAttacks : public ServeFixture {
protected:
    // The status of the answer to `request` sent raw, 0 for none.
    int rawStatus(const std::string& request)
    {
        RawConnection c(port);
        EXPECT_TRUE(c.connected);
        c.send(request);
        const std::string text = c.answer();
        return text.rfind("HTTP/1.", 0) == 0 && text.size() > 12 ? std::stoi(text.substr(9, 3)) : 0;
    }
    std::string hostLine() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
};

TEST_F(ServeAttacks, NoRequestEndsTheService)
{
    ASSERT_TRUE(startService({"--allow-origin", "http://desk.example"}));
    insert("resident");
    const struct {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a path that decodes to no UTF-8", "GET /%FF HTTP/1.1\r\n" + hostLine(), 404},
        {"an API path with a broken tail", "GET /v1/card%FF HTTP/1.1\r\n" + hostLine(), 404},
        {"an overlong encoding", "GET /%C0%80 HTTP/1.1\r\n" + hostLine(), 404},
        {"a parameter of no UTF-8", "GET /v1/card?fingerprint=%FF%FE HTTP/1.1\r\n" + hostLine(), 400},
        {"an origin of no UTF-8", "GET /v1/card HTTP/1.1\r\n" + hostLine() + "Origin: http://\xff\xfe\r\n", 403},
        {"a host of no UTF-8", "GET /v1/card HTTP/1.1\r\nHost: \xff:1\r\n", 403},
        {"a voice prompt of no UTF-8", "POST /v1/voice/%FF HTTP/1.1\r\n" + hostLine() + "Content-Length: 0\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rawStatus(c.request + "Connection: close\r\n\r\n"), c.status);
        ASSERT_TRUE(running()) << service->err();
        int status = 0;
        get("/v1/status", {}, &status);
        EXPECT_EQ(status, 200);
    }
}

} // namespace
