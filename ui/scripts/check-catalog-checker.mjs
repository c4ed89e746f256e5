#!/usr/bin/env node
// Proves that the catalog checker catches each kind of broken catalog, so that a
// passing catalog check means something. Runs the checks of check-catalogs.mjs on
// small catalogs written here; exits 1 when any case is judged wrongly.

import { checkCatalog } from "./check-catalogs.mjs";

const english = {
  "backend.pathMissing": "This file or folder no longer exists: {{path}}",
  "ui.moveConflict": "“{{folder}}” already has an item named “{{name}}”",
  "ui.ok": "OK",
  "ui.cancel": "Cancel",
};
const englishSource = JSON.stringify(english, null, 2);

/** A German-looking catalog, sound unless a case changes it. */
const sound = {
  "backend.pathMissing": "Diese Datei oder dieser Ordner existiert nicht mehr: {{path}}",
  "ui.moveConflict": "„{{folder}}“ enthält bereits ein Objekt namens „{{name}}“",
  "ui.ok": "OK",
  "ui.cancel": "Abbrechen",
};

const withText = (key, text) => JSON.stringify({ ...sound, [key]: text });
const without = (key) => JSON.stringify(Object.fromEntries(Object.entries(sound).filter(([k]) => k !== key)));

// Each case: a name, the catalog's JSON text, and a fragment the problems must contain
// (null: the catalog must pass).
const cases = [
  ["sound catalog", JSON.stringify(sound), null],
  ["placeholders in another order", withText("ui.moveConflict", "„{{name}}“ liegt schon in „{{folder}}“"), null],
  ["placeholder dropped", withText("backend.pathMissing", "Nicht mehr vorhanden"), "placeholders [], English has [path]"],
  ["placeholder renamed", withText("backend.pathMissing", "Fehlt: {{pfad}}"), "placeholders [pfad], English has [path]"],
  ["placeholder added", withText("ui.cancel", "Abbrechen {{name}}"), "placeholders [name], English has []"],
  ["placeholder with spaces", withText("backend.pathMissing", "Fehlt: {{ path }}"), "malformed placeholder"],
  ["brace left open", withText("backend.pathMissing", "Fehlt: {{path}"), "malformed placeholder"],
  ["empty text", withText("ui.cancel", ""), "ui.cancel: empty text"],
  ["blank text", withText("ui.cancel", "  "), "ui.cancel: empty text"],
  ["key missing", without("ui.cancel"), "ui.cancel: missing"],
  ["key not in English", JSON.stringify({ ...sound, "ui.extra": "Extra" }), "ui.extra: not in en.json"],
  [
    "keys out of order",
    JSON.stringify(Object.fromEntries(Object.entries(sound).reverse())),
    "out of order at backend.pathMissing",
  ],
  ["key written twice", JSON.stringify(sound).replace('{"', '{"ui.cancel":"Abbrechen","'), "ui.cancel: written twice"],
  ["text not a string", JSON.stringify({ ...sound, "ui.ok": 1 }), "ui.ok: the text is not a string"],
  ["nested object", JSON.stringify({ ...sound, "ui.ok": { text: "OK" } }), "ui.ok: the text is not a string"],
  ["not an object", "[]", "not a JSON object"],
  ["not JSON", "{", "not valid JSON"],
];

let wrong = 0;
for (const [name, source, expected] of cases) {
  const { problems } = checkCatalog("de", source, englishSource);
  const ok = expected === null ? problems.length === 0 : problems.some((problem) => problem.includes(expected));
  if (!ok) {
    wrong += 1;
    console.error(`${name}: expected ${expected === null ? "no problems" : `“${expected}”`}, got ${JSON.stringify(problems)}`);
  }
}

const { identical } = checkCatalog("de", JSON.stringify(sound), englishSource);
if (identical.join() !== "ui.ok") {
  wrong += 1;
  console.error(`identical texts: expected ui.ok, got ${JSON.stringify(identical)}`);
}

console.log(`catalog checker: ${wrong === 0 ? "ok" : "FAILED"}; ${cases.length + 1} cases, ${wrong} judged wrongly`);
process.exit(wrong === 0 ? 0 : 1);
