// A 10 MiB Markdown corpus (README files of the front end's npm packages,
// concatenated) exported as a standalone HTML page through a conversion job, from
// `convert` to the finished file, against `pandoc -f gfm -t html5 -s` on the same file
// in the same run. Prints seconds and ours ÷ pandoc.
#include "export_job.h"

int main()
{
    return kavelu::bench::export_against_pandoc("html-export", 10u << 20, "html", "html5 -s", "html");
}
