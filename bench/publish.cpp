// `publishCopy` for the "wechat" and "gdocs" destinations on a 1 MiB and a 5 MiB
// Markdown corpus (README files of the front end's npm packages), from the request to
// the clipboard form, against `pandoc -f gfm -t html` on the same file in the same
// run. Prints megabytes per second and ours ÷ pandoc in throughput.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "export_job.h"

int main()
{
    bool failed = false;
    bool pandoc = std::system("command -v pandoc > /dev/null 2>&1") == 0;
    for (std::size_t mib : { 1u, 5u }) {
        auto corpus = kavelu::bench::open_export_corpus("publish", mib << 20);
        if (!corpus)
            return 1;
        double megabytes = double(mib << 20) / 1e6;
        double peer = 0;
        if (pandoc) {
            std::string command = "pandoc -f gfm -t html '" + corpus->file.string() + "' -o /dev/null 2>/dev/null";
            peer = kavelu::bench::best_seconds(1, [&] {
                if (std::system(command.c_str()) != 0)
                    failed = true;
            });
        }
        for (const char* preset : { "wechat", "gdocs" }) {
            nlohmann::json request { { "type", "publishCopy" }, { "id", corpus->opened["id"] },
                                     { "revision", corpus->opened["revision"] }, { "preset", preset } };
            double ours = kavelu::bench::best_seconds(3, [&] {
                auto reply = corpus->ask(request);
                if (!reply.contains("preset")) {
                    std::fprintf(stderr, "publish-%s: %s\n", preset, reply.dump().substr(0, 400).c_str());
                    failed = true;
                }
            });
            if (pandoc)
                std::printf("publish-%s (%zu MiB): ours %.1f MB/s, pandoc %.1f MB/s, speed ratio %.2f\n", preset, mib,
                            megabytes / ours, megabytes / peer, peer / ours);
            else
                std::printf("publish-%s (%zu MiB): ours %.1f MB/s, pandoc not installed\n", preset, mib, megabytes / ours);
        }
    }
    return failed ? 1 : 0;
}
