#!/usr/bin/env node
// Checks the message catalogs in ui/src/i18n/locales/ against en.json.
//
// Every catalog present must be a flat JSON object of texts holding exactly the
// keys of the English catalog, in the same order, with no key written twice, no
// empty text, and the same {{placeholders}} per key as the English text, with no
// stray braces. For each language it also counts the texts that are identical to
// English; those should only be names and formats (Kavelu, PDF, "{{current}} / {{total}}").
//
// Usage: node ui/scripts/check-catalogs.mjs [--list-identical]
// Exits 1 when any catalog fails, after reporting every problem found.
// The checks themselves (`checkCatalog`) are exported for the checker's own test.

import { readFileSync, readdirSync, realpathSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const LOCALES = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "i18n", "locales");

// The interface languages; a catalog file must be named after one of them.
const LANGUAGES = [
  "en", "zh-CN", "zh-TW", "ja", "ko", "ru", "es", "pt-BR",
  "fr", "vi", "ms", "id", "th", "de", "ar", "tr",
];

const PLACEHOLDER = /\{\{([A-Za-z_][A-Za-z0-9_]*)\}\}/g;
const listIdentical = process.argv.includes("--list-identical");

/** The sorted placeholder names of a text, each once. */
function placeholders(text) {
  return [...new Set([...text.matchAll(PLACEHOLDER)].map((m) => m[1]))].sort();
}

/** Whether braces remain once the well-formed placeholders are taken out. */
function hasStrayBraces(text) {
  const rest = text.replace(PLACEHOLDER, "");
  return rest.includes("{{") || rest.includes("}}");
}

/**
 * Parses a catalog's JSON text. Besides the object, lists the keys in the order
 * they are written, since JSON.parse silently keeps only the last of two equal keys.
 */
function parseCatalog(source) {
  let value;
  try {
    value = JSON.parse(source);
  } catch (error) {
    return { problems: [`not valid JSON: ${error.message}`] };
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    return { problems: ["not a JSON object"] };
  }
  const problems = [];
  for (const [key, text] of Object.entries(value)) {
    if (typeof text !== "string") problems.push(`${key}: the text is not a string`);
  }
  if (problems.length > 0) return { problems };
  // In a flat object of strings the string literals alternate key, text.
  const literals = source.match(/"(?:[^"\\]|\\.)*"/g) ?? [];
  const written = literals.filter((_, i) => i % 2 === 0).map((literal) => JSON.parse(literal));
  return { catalog: value, written, problems };
}

/**
 * Checks one catalog's JSON text against the English catalog's JSON text.
 * Gives the problems found (empty when the catalog is sound) and the keys whose
 * text is the same as the English one.
 */
export function checkCatalog(code, source, englishSource) {
  const englishRead = parseCatalog(englishSource);
  if (!englishRead.catalog) return { problems: [`en.json: ${englishRead.problems.join("; ")}`], identical: [] };
  const read = code === "en" ? englishRead : parseCatalog(source);
  return compare(code, read, englishRead.catalog, englishRead.written);
}

/** Compares one parsed catalog with the English one. */
function compare(code, read, english, englishKeys) {
  const problems = [...read.problems];
  if (!read.catalog) return { problems, identical: [] };
  const { catalog, written } = read;
  const seen = new Set();
  for (const key of written) {
    if (seen.has(key)) problems.push(`${key}: written twice`);
    seen.add(key);
  }
  const keys = Object.keys(catalog);
  const englishSet = new Set(englishKeys);
  for (const key of englishKeys) if (!(key in catalog)) problems.push(`${key}: missing`);
  for (const key of keys) if (!englishSet.has(key)) problems.push(`${key}: not in en.json`);
  if (problems.length === 0) {
    const firstOutOfOrder = englishKeys.findIndex((key, i) => written[i] !== key);
    if (firstOutOfOrder >= 0) {
      problems.push(`out of order at ${englishKeys[firstOutOfOrder]} (found ${written[firstOutOfOrder]})`);
    }
  }
  const identical = [];
  for (const key of englishKeys) {
    const text = catalog[key];
    if (typeof text !== "string") continue;
    if (text.trim() === "") problems.push(`${key}: empty text`);
    if (hasStrayBraces(text)) problems.push(`${key}: malformed placeholder in “${text}”`);
    const want = placeholders(english[key]).join(", ");
    const got = placeholders(text).join(", ");
    if (want !== got) problems.push(`${key}: placeholders [${got}], English has [${want}]`);
    if (code !== "en" && text === english[key]) identical.push(key);
  }
  return { problems, identical };
}

function main() {
  const files = readdirSync(LOCALES).filter((name) => name.endsWith(".json")).sort();
  let failures = 0;
  const readCatalog = (file) => parseCatalog(readFileSync(join(LOCALES, file), "utf8"));
  const englishRead = files.includes("en.json") ? readCatalog("en.json") : null;
  if (!englishRead || !englishRead.catalog) {
    console.error(`en.json: ${englishRead ? englishRead.problems.join("; ") : "missing"}`);
    console.log("catalogs: FAILED (no usable en.json)");
    process.exit(1);
  }
  const english = englishRead.catalog;
  const englishKeys = englishRead.written;
  const order = (file) => LANGUAGES.indexOf(file.slice(0, -5));
  const checked = [];
  for (const file of [...files].sort((a, b) => order(a) - order(b))) {
    const code = file.slice(0, -5);
    if (!LANGUAGES.includes(code)) {
      console.error(`${file}: not an interface language`);
      failures += 1;
      continue;
    }
    const { problems, identical } = compare(code, code === "en" ? englishRead : readCatalog(file), english, englishKeys);
    const note = code === "en" ? "" : `, ${identical.length} identical to English`;
    if (problems.length > 0) {
      failures += 1;
      console.error(`${code}: ${problems.length} problems${note}`);
      for (const problem of problems.slice(0, 50)) console.error(`  ${problem}`);
      if (problems.length > 50) console.error(`  … and ${problems.length - 50} more`);
    } else {
      console.log(`${code}: ok${note}`);
    }
    if (listIdentical) for (const key of identical) console.log(`  ${key}: ${english[key]}`);
    checked.push(code);
  }
  const missing = LANGUAGES.filter((code) => !checked.includes(code));
  const state = failures === 0 ? "ok" : `FAILED (${failures} catalogs with problems)`;
  console.log(
    `catalogs: ${state}; ${checked.length} checked (${checked.join(", ")}), ${englishKeys.length} keys` +
      (missing.length > 0 ? `; not yet present: ${missing.join(", ")}` : ""),
  );
  process.exit(failures === 0 ? 0 : 1);
}

const invokedDirectly = process.argv[1] && realpathSync(process.argv[1]) === realpathSync(fileURLToPath(import.meta.url));
if (invokedDirectly) main();
