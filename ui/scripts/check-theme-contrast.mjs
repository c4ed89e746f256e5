#!/usr/bin/env node
// Checks the contrast of the built-in themes in ui/src/themes/tokens.css: every theme
// declares the same token names, its values are 6- or 8-digit hex colours (--brand may
// name another token), and the pairs below reach their ratio in every theme (WCAG
// relative luminance; a translucent ground is laid over the theme's --surface, a
// translucent colour over its ground). A pair naming a token no theme declares is a
// fault. The words of the status bar's faint corner in immersive mode are checked as
// ui/src/shell/shell.css draws them: the colour and the opacity of the rules of
// `.statusbar` and `.app-shell[data-immersive] .statusbar` (their :not() conditions
// aside), over the page and the window. Before the real sheets it checks broken copies,
// so a checker that stopped catching faults fails too. Exits 1 on any fault.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const sheetPath = join(dirname(fileURLToPath(import.meta.url)), "../src/themes/tokens.css");
const shellPath = join(dirname(fileURLToPath(import.meta.url)), "../src/shell/shell.css");

const Text = 4.5;
const Marks = 3;
const surfaces = ["surface", "shell", "bar", "rail", "raised", "field"];
const inks = ["ink", "ink-soft", "ink-secondary", "ink-faint", "ink-muted"];
const syntax = ["code-comment", "code-keyword", "code-string", "code-number", "code-name", "code-type", "code-punctuation", "code-invalid"];
const alerts = ["alert-note", "alert-tip", "alert-important", "alert-warning", "alert-caution"];

/** [colour, ground, least ratio] for every theme. */
const pairs = [
  ...inks.flatMap((ink) => surfaces.map((ground) => [ink, ground, Text])),
  ...["prose-ink", "prose-heading", "prose-quote", "prose-h6", "accent-ink"].flatMap((ink) => ["surface", "shell", "bar"].map((ground) => [ink, ground, Text])),
  ["prose-link", "surface", Text],
  ...syntax.flatMap((ink) => ["code-bg", "surface", "active-line"].map((ground) => [ink, ground, Text])),
  ...alerts.map((ink) => [ink, "surface", Text]),
  ["warning-ink", "warning-bg", Text], ["error-ink", "error-bg", Text], ["on-accent", "accent", Text],
  ["accent-ink", "accent-wash", Text], ["selected-ink", "selected", Text],
  ...["selection", "hover", "wash-hover", "accent-wash", "match", "match-current", "error-bg", "warning-bg", "added-bg"].map((ground) => ["ink", ground, Text]),
  ...["mark", "code-bg", "table-head", "table-stripe", "ai-wash"].map((ground) => ["prose-ink", ground, Text]),
  // Line numbers are text on the source view's gutter (the raised ground) and beside the page.
  ...["gutter-ink", "gutter-active"].flatMap((ink) => ["raised", "surface", "active-line"].map((ground) => [ink, ground, Text])),
  ...["control-line", "line-strong", "focus", "accent", "dirty"].flatMap((mark) => ["surface", "shell", "field"].map((ground) => [mark, ground, Marks])),
  ...["history-removed", "history-changed", "history-added-meter", "history-ai", "history-external"].map((mark) => [mark, "surface", Marks]),
];

/** The grounds the immersive status bar's corner stands on: the page, and the window around the welcome. */
const cornerGrounds = ["surface", "shell"];

/**
 * How the shell sheet draws the words of the immersive status bar while it is dimmed:
 * `{ token, opacity }`, from the last colour and opacity of the rules for the bar and
 * for the immersive bar (a selector's :not() conditions, which say when it is dimmed,
 * are set aside; :hover and the like name other states and are not read).
 */
export function dimmedCorner(css) {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const wanted = new Set([".statusbar", ".app-shell[data-immersive] .statusbar"]);
  let token = null;
  let opacity = 1;
  for (const rule of text.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const selectors = rule[1].split(/,(?![^(]*\))/).map((selector) => selector.replace(/:not\([^()]*(\([^()]*\))?[^()]*\)/g, "").trim());
    if (!selectors.some((selector) => wanted.has(selector))) continue;
    const colour = /(?:^|;)\s*color\s*:\s*var\(--([a-z0-9-]+)\)/.exec(rule[2]);
    if (colour) token = colour[1];
    const seen = /(?:^|;)\s*opacity\s*:\s*([0-9.]+)/.exec(rule[2]);
    if (seen) opacity = Number(seen[1]);
  }
  return { token, opacity };
}

/** The themes of a sheet: selector text to an ordered map of token to value. */
export function readThemes(css) {
  const themes = new Map();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  for (const rule of text.matchAll(/([^{}]+)\{([^}]*)\}/g)) {
    const ids = [...rule[1].matchAll(/\[data-theme='([^']+)'\]/g)].map((m) => m[1]);
    const tokens = new Map();
    for (const declaration of rule[2].matchAll(/--([a-z0-9-]+)\s*:\s*([^;]+);/g)) tokens.set(declaration[1], declaration[2].trim());
    for (const id of ids) themes.set(id, tokens);
  }
  return themes;
}

function channels(hex) {
  const digits = hex.slice(1);
  const value = (at) => parseInt(digits.slice(at, at + 2), 16);
  return { r: value(0), g: value(2), b: value(4), a: digits.length === 8 ? value(6) / 255 : 1 };
}

function over(top, ground) {
  const mix = (key) => Math.round(top[key] * top.a + ground[key] * (1 - top.a));
  return { r: mix("r"), g: mix("g"), b: mix("b"), a: 1 };
}

function luminance({ r, g, b }) {
  const linear = (v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/** Every fault of a token sheet and the shell sheet drawn with it, as text. */
export function faultsOf(css, shellCss) {
  const faults = [];
  const themes = readThemes(css);
  const names = [...(themes.get("kavelu") ?? new Map()).keys()];
  if (names.length === 0) faults.push("no 'kavelu' rule");
  const corner = dimmedCorner(shellCss);
  if (!corner.token) faults.push("shell.css gives the status bar no colour token");
  const cornerPairs = corner.token ? cornerGrounds.map((ground) => [corner.token, ground, Text, corner.opacity]) : [];
  for (const [ink, ground] of [...pairs, ...cornerPairs]) {
    for (const name of [ink, ground]) if (names.length > 0 && !names.includes(name)) faults.push(`--${name} is checked but no theme declares it`);
  }
  for (const [id, tokens] of themes) {
    const resolve = (name, seen = new Set()) => {
      const value = tokens.get(name);
      const alias = /^var\(--([a-z0-9-]+)\)$/.exec(value ?? "");
      if (alias && !seen.has(name)) return resolve(alias[1], seen.add(name));
      return value;
    };
    for (const name of names) if (!tokens.has(name)) faults.push(`${id}: --${name} is not declared`);
    for (const name of tokens.keys()) if (!names.includes(name)) faults.push(`${id}: --${name} is not a token of the first theme`);
    for (const [name, value] of tokens) {
      if (!/^#([0-9a-f]{6}|[0-9a-f]{8})$/.test(resolve(name) ?? "")) faults.push(`${id}: --${name} is ${value}, not a hex colour`);
    }
    const colour = (name) => {
      const value = resolve(name);
      return value && /^#[0-9a-f]{6,8}$/.test(value) ? channels(value) : null;
    };
    const surface = colour("surface");
    for (const [ink, ground, least, opacity = 1] of [...pairs, ...cornerPairs]) {
      const top = colour(ink);
      let under = colour(ground);
      if (!top || !under || !surface) continue;
      if (under.a < 1) under = over(under, surface);
      const ratio = contrast(over({ ...top, a: top.a * opacity }, under), under);
      const what = opacity < 1 ? `--${ink} at ${opacity} opacity` : `--${ink}`;
      if (ratio < least) faults.push(`${id}: ${what} on --${ground} is ${ratio.toFixed(2)}:1, under ${least}:1`);
    }
  }
  return faults;
}

const sheet = readFileSync(sheetPath, "utf8");
const shell = readFileSync(shellPath, "utf8");
// Broken copies first: a faint ink, line numbers as faint as marks may be, and the dimmed
// status bar made see-through again, must each be caught.
const brokenCopies = [
  { pattern: /(\[data-theme='night'\] \{[\s\S]*?--ink-muted: )#[0-9a-f]{6}/, value: "#33383d", fault: "night: --ink-muted on", what: "a faint ink" },
  { pattern: /(\[data-theme='night'\] \{[\s\S]*?--gutter-ink: )#[0-9a-f]{6}/, value: "#757c73", fault: "night: --gutter-ink on --raised", what: "faint line numbers" },
];
const brokenShells = [
  {
    change: (css) => css.replace(/(\.app-shell\[data-immersive\] \.statusbar \{)/, "$1 opacity: 0.4;"),
    fault: /^paper: --[a-z-]+ at 0\.4 opacity on --surface/,
    what: "a status bar dimmed as a whole",
  },
];
const caught = (broken, fault) => faultsOf(...broken).some((found) => (typeof fault === "string" ? found.startsWith(fault) : fault.test(found)));
for (const { pattern, value, fault, what } of brokenCopies) {
  const broken = sheet.replace(pattern, `$1${value}`);
  if (broken === sheet || !caught([broken, shell], fault)) {
    console.error(`check-theme-contrast: the checker no longer catches ${what} in a broken copy`);
    process.exit(1);
  }
}
for (const { change, fault, what } of brokenShells) {
  const broken = change(shell);
  if (broken === shell || !caught([sheet, broken], fault)) {
    console.error(`check-theme-contrast: the checker no longer catches ${what} in a broken copy`);
    process.exit(1);
  }
}
const faults = faultsOf(sheet, shell);
for (const fault of faults) console.error(`check-theme-contrast: ${fault}`);
const themes = readThemes(sheet);
console.log(`check-theme-contrast: ${themes.size} themes, ${pairs.length + cornerGrounds.length} pairs each, ${faults.length} faults`);
process.exit(faults.length > 0 ? 1 : 0);
