// A 5 MiB Markdown corpus (README files of the front end's npm packages, with their
// tables, lists and code, concatenated) exported as a Word document through a
// conversion job, from `convert` to the finished file, against `pandoc -f gfm -t docx`
// on the same file in the same run. Prints seconds and ours ÷ pandoc.
#include "export_job.h"

int main()
{
    return kavelu::bench::export_against_pandoc("docx-export", 5u << 20, "docx", "docx", "docx");
}
