// Reads a 32 MiB request body (a convert-like payload: long data-URL strings and many
// small objects) with the engine's reader, with nlohmann's own parser and with
// simdjson, best of several runs each, and prints one line with the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "base/json_reader.h"

namespace {

constexpr std::size_t TargetBytes = 32u << 20;
constexpr int Runs = 5;

std::string base64_noise(std::mt19937& random, std::size_t length)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(Alphabet[random() % 64]);
    return out;
}

std::string build_payload()
{
    std::mt19937 random(7);
    std::string body = R"({"type":"convert","id":"doc-1","input":{"kind":"export","format":"html","images":[)";
    // Half of the body: pictures as data URLs of 64 to 512 KiB.
    bool first = true;
    while (body.size() < TargetBytes / 2) {
        if (!first)
            body += ',';
        first = false;
        body += R"({"src":"data:image/png;base64,)" + base64_noise(random, 65536 + random() % (448 * 1024)) + R"(","alt":"figure \"one\"","width":640})";
    }
    body += R"(],"math":[)";
    first = true;
    int n = 0;
    while (body.size() < TargetBytes * 3 / 4) {
        if (!first)
            body += ',';
        first = false;
        body += R"({"tex":"x^{)" + std::to_string(n) + R"(} + \\frac{a}{b}","display":)" + (n % 2 ? "true" : "false")
            + R"(,"html":"<span class=\"katex\">x<sup>)" + std::to_string(n) + R"(</sup> \u00e9\u4e2d</span>","scale":1.25e0})";
        ++n;
    }
    body += R"(],"highlight":[)";
    first = true;
    while (body.size() < TargetBytes - 256) {
        if (!first)
            body += ',';
        first = false;
        body += R"({"parts":[["tok-keyword","let"],[""," x = "],["tok-number",")" + std::to_string(n++) + R"("],["",";\n"]],"line":)"
            + std::to_string(n) + "}";
    }
    body += R"(],"options":{"margin_mm":[20,20,25,25],"spacing":2,"headingRules":false,"title":null}}})";
    return body;
}

// Times `parse` alone: the value it gives is dropped after the clock stops, so that
// freeing a tree of nodes is not counted against the readers that build one.
template<typename Parse>
double best_milliseconds(Parse&& parse)
{
    double best = 1e300;
    for (int run = 0; run < Runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        {
            auto value = parse();
            auto end = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    return best;
}

}

int main()
{
    std::string body = build_payload();
    std::size_t checksum = 0;

    double ours = best_milliseconds([&] {
        auto value = kavelu::json::parse_value(body);
        if (!value) {
            std::fprintf(stderr, "json_read: our reader failed: %s\n", value.error().text().c_str());
            std::exit(1);
        }
        checksum += (*value)["input"]["highlight"].size();
        return value;
    });
    double peer = best_milliseconds([&] {
        auto value = nlohmann::json::parse(body);
        checksum += value["input"]["highlight"].size();
        return value;
    });
    simdjson::dom::parser parser;
    simdjson::padded_string padded(body);
    double simd = best_milliseconds([&] {
        simdjson::dom::element value;
        if (parser.parse(padded).get(value) != simdjson::SUCCESS) {
            std::fprintf(stderr, "json_read: simdjson failed\n");
            std::exit(1);
        }
        checksum += value["input"]["highlight"].get_array().size();
        return value;
    });
    // The tokenizer alone (every byte checked, no tree built), beside simdjson: what
    // is left of the gap is the allocation of the nlohmann tree's nodes.
    double scan = best_milliseconds([&] {
        kavelu::json::Reader reader(body);
        auto skipped = reader.skip_value();
        checksum += skipped.has_value();
        return skipped;
    });
    std::fprintf(stderr, "json_read: %zu bytes, checksum %zu; our tokenizer alone %.1f ms\n", body.size(), checksum, scan);
    std::fprintf(stderr, "json_read: tokenizer to simdjson %.2f\n", scan / simd);
    std::printf("json_read: ours %.1f ms, nlohmann %.1f ms, simdjson %.1f ms, ratio_vs_nlohmann %.2f\n", ours, peer, simd, ours / peer);
    return 0;
}
