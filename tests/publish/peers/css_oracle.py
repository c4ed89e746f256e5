#!/usr/bin/env python3
"""Compares the engine's selector engine and cascade (through kavelu-css) with
headless Chromium on real pages.

Usage: css_oracle.py KAVELU_CSS WORK_FOLDER HAND_SELECTORS PAGE...

For each page: every selector of its style sheets (read with tinycss2, one line per
selector of each list, including those inside @media and @supports) and every line of
HAND_SELECTORS go through `kavelu-css match`; Chromium counts the same selectors with
document.querySelectorAll on the page loaded with scripts off. A count must be equal,
and where Chromium refuses a selector ours must refuse it too or match nothing.
Then `kavelu-css inline` writes the page with cascaded styles; in Chromium, for each
element and each keyword property that our style declares, the computed value of the
original page must equal that of our page with its style sheets taken out.
Prints one line per difference and ends with
"N pages, S selectors, C values, D differences"."""

import base64
import html
import json
import os
import re
import subprocess
import sys

import tinycss2

PROPERTIES = ["display", "font-style", "font-weight", "text-align", "white-space", "text-decoration-line", "color"]


def page_sheets(path):
    text = open(path, "rb").read().decode("utf-8", "replace")
    folder = os.path.dirname(path)
    sheets = []
    for match in re.finditer(r"<style[^>]*>(.*?)</style>|<link\b[^>]*>", text, re.S | re.I):
        if match.group(1) is not None:
            sheets.append(match.group(1))
            continue
        tag = match.group(0)
        rel = re.search(r"""rel\s*=\s*["']?([^"'>]*)""", tag, re.I)
        href = re.search(r"""href\s*=\s*["']?([^"' >]*)""", tag, re.I)
        if not rel or not href or "stylesheet" not in rel.group(1).lower().split():
            continue
        target = html.unescape(href.group(1)).split("?")[0].split("#")[0]
        if ":" in target or target.startswith("/") or not target:
            continue
        try:
            sheets.append(open(os.path.join(folder, target), "rb").read().decode("utf-8", "replace"))
        except OSError:
            pass
    return sheets


def split_prelude(tokens):
    pieces, current = [], []
    for token in tokens:
        if token.type == "literal" and token.value == ",":
            pieces.append(current)
            current = []
        else:
            current.append(token)
    pieces.append(current)
    return [tinycss2.serialize(p).strip() for p in pieces]


def sheet_selectors(css, out):
    for rule in tinycss2.parse_rule_list(css, skip_comments=True, skip_whitespace=True):
        if rule.type == "qualified-rule":
            whole = tinycss2.serialize(rule.prelude).strip()
            parts = split_prelude(rule.prelude)
            for selector in [whole] + parts if len(parts) > 1 else parts:
                if selector and "\n" not in selector:
                    out.append(selector)
        elif rule.type == "at-rule" and rule.lower_at_keyword in ("media", "supports") and rule.content:
            sheet_selectors(tinycss2.serialize(rule.content), out)


HARNESS = """<!DOCTYPE html><html><body><pre id="out">pending</pre><script>
const jobs = JOBS;
const PROPS = PROPERTIES;
const results = [];
function load(url) {
  return new Promise((resolve) => {
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-same-origin');
    f.style.width = '1280px'; f.style.height = '900px'; f.style.border = '0';
    f.onload = () => resolve(f);
    f.src = url;
    document.body.appendChild(f);
  });
}
function elements(d) {
  return [...d.querySelectorAll('*')].filter((e) => e.localName !== 'style' && e.localName !== 'link');
}
async function run() {
  for (const job of jobs) {
    const original = await load(job.page);
    const d = original.contentDocument;
    const counts = job.selectors.map((s) => { try { return d.querySelectorAll(s).length; } catch (e) { return 'invalid'; } });
    const ours = await load(job.ours);
    const o = ours.contentDocument;
    o.querySelectorAll('style, link').forEach((e) => e.remove());
    const a = elements(d), b = elements(o);
    const values = [];
    let compared = 0;
    if (a.length === b.length) {
      const ow = original.contentWindow, uw = ours.contentWindow;
      for (let i = 0; i < a.length && i < job.limit; ++i) {
        if (a[i].localName !== b[i].localName) { values.push([i, a[i].localName, 'element', a[i].localName, b[i].localName]); break; }
        for (const p of PROPS) {
          if (!b[i].style || b[i].style.getPropertyValue(p) === '') continue;
          ++compared;
          const x = ow.getComputedStyle(a[i]).getPropertyValue(p), y = uw.getComputedStyle(b[i]).getPropertyValue(p);
          if (x !== y) values.push([i, a[i].localName + (a[i].className ? '.' + a[i].className : ''), p, x, y]);
        }
      }
    } else {
      values.push([-1, '', 'elements', String(a.length), String(b.length)]);
    }
    results.push({ counts, values, compared });
    original.remove();
    ours.remove();
  }
  document.getElementById('out').textContent = 'RESULT:' + btoa(unescape(encodeURIComponent(JSON.stringify(results))));
}
run();
</script></body></html>"""


def main():
    tool, work, hand_file, pages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    hand = [line for line in open(hand_file, encoding="utf-8").read().split("\n") if line]
    jobs, ours_counts = [], []
    for k, page in enumerate(pages):
        selectors = []
        for css in page_sheets(page):
            sheet_selectors(css, selectors)
        selectors = list(dict.fromkeys(selectors + hand))
        listing = os.path.join(work, "%d.txt" % k)
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(selectors) + "\n")
        counted = subprocess.run([tool, "match", page, listing], capture_output=True, check=True, text=True).stdout.split("\n")
        ours_counts.append(counted[: len(selectors)])
        ours = os.path.join(work, "%d.html" % k)
        with open(ours, "wb") as f:
            f.write(subprocess.run([tool, "inline", page], capture_output=True, check=True).stdout)
        jobs.append({"page": "file://" + os.path.abspath(page), "ours": "file://" + ours, "selectors": selectors, "limit": 4000})
    harness = os.path.join(work, "harness.html")
    with open(harness, "w", encoding="utf-8") as f:
        f.write(HARNESS.replace("JOBS", json.dumps(jobs)).replace("PROPERTIES", json.dumps(PROPERTIES)))
    dom = subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                          "--virtual-time-budget=120000", "--user-data-dir=" + os.path.join(work, "profile"),
                          "--dump-dom", "file://" + harness], capture_output=True, text=True, timeout=600).stdout
    found = re.search(r"RESULT:([A-Za-z0-9+/=]+)", dom)
    if not found:
        print("chromium gave no result:", dom[:300])
        sys.exit(1)
    results = json.loads(base64.b64decode(found.group(1)).decode("utf-8"))
    differences = selector_total = value_total = 0
    for page, job, result, ours in zip(pages, jobs, results, ours_counts):
        for selector, theirs, mine in zip(job["selectors"], result["counts"], ours):
            selector_total += 1
            if str(theirs) == mine or (theirs == "invalid" and mine in ("invalid", "0")):
                continue
            differences += 1
            print("%s: %r chromium %s, ours %s" % (page, selector, theirs, mine))
        value_total += result["compared"]
        for index, element, prop, theirs, mine in result["values"]:
            differences += 1
            print("%s: element %d %s %s chromium %r, ours %r" % (page, index, element, prop, theirs, mine))
    print("%d pages, %d selectors, %d values, %d differences" % (len(pages), selector_total, value_total, differences))


main()
