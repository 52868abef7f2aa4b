// SPDX-License-Identifier: Apache-2.0
// The bridge's request handling (access rules, routes, answers) with requests of any bytes,
// as the HTTP layer hands them over, and a reader whose answers carry bytes of the input
// too. Every request must get an answer that is not a failure, a body that is JSON where it says so
// (so valid UTF-8), no line break in any header, and a refused one never reaches the reader.
#include "serve_api.h"
#include "fuzz/fuzz_input.h"

#include <string>

namespace {

using namespace sdtcard;

struct FuzzReader : ReaderApi {
    ApiResult status() override { return answer(); }
    ApiResult card(bool) override { return answer(); }
    ApiResult voice(int) override { return answer(); }
    ApiResult answer()
    {
        ++calls;
        return {200, {{"name", text}}};
    }
    std::string text;
    int calls = 0;
};

// Lines of the input: the method, the path, then "name:value" headers, "?name=value" query
// parameters, and a last line the reader's answers carry.
std::string line(const std::string& in, size_t& at)
{
    if (at >= in.size()) {
        at = in.size() + 1;
        return "";
    }
    const size_t end = std::min(in.find('\n', at), in.size());
    std::string l = in.substr(at, end - at);
    at = end + 1;
    return l;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    serveLogTo(nullptr); // a line or two per request would drown the fuzzer's report
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t flags = in.byte();
    const std::string text(reinterpret_cast<const char*>(in.rest()), in.restSize());
    HttpRequest request;
    FuzzReader reader;
    size_t at = 0;
    request.method = line(text, at);
    request.path = line(text, at);
    while (at < text.size()) {
        const std::string l = line(text, at);
        if (at >= text.size()) {
            reader.text = l;
            break;
        }
        const bool param = !l.empty() && l[0] == '?';
        const std::string entry = param ? l.substr(1) : l;
        const size_t sep = entry.find(param ? '=' : ':');
        (param ? request.params : request.headers)
            .emplace_back(entry.substr(0, sep), sep == std::string::npos ? "" : entry.substr(sep + 1));
    }

    AccessPolicy access({"http://desk.example", "https://desk.example.org"}, flags & 1);
    access.listening(17480, flags & 2);
    int streams = 0;
    HttpApi api(reader, access, flags & 2 ? "<!doctype html><p>demo" : "", "export const client = 1;\n",
                [&] { return ++streams <= 1; });
    const HttpAnswer a = api.answer(request);

    // 500 is the answer of a request the service failed on: a fault here, never a verdict.
    FUZZ_CHECK(a.status >= 200 && a.status <= 599 && a.status != 500, "status %d", a.status);
    if (a.contentType == "application/json")
        FUZZ_CHECK(nlohmann::json::accept(a.body), "not JSON: %s", a.body.c_str());
    for (const auto& [name, value] : a.headers)
        FUZZ_CHECK(name.find_first_of("\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos,
                   "a line break in the header %s", name.c_str());
    if (a.status == 403)
        FUZZ_CHECK(reader.calls == 0, "a refused request reached the reader");
    FUZZ_CHECK(reader.calls <= 1, "the reader was asked %d times", reader.calls);
    return 0;
}
