// The release package: scripts/package makes it from the plain build, its contents
// pass the checks Debian, desktops and software centres apply, and it installs into a
// fresh root whose /usr/bin/kavelu starts to a ready window and claims Markdown files
// under the desktop entry the package installed, writing none of its own; its settings'
// footer, its engine and its manual name the package's version.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, DesktopFileId, isolatedEnvironment, root, startProgram, test, waitFor } from "./harness.mjs";

const IconSizes = [16, 24, 32, 48, 64, 128, 256, 512];
const Shipped = [
  "usr/bin/kavelu",
  `usr/share/applications/${DesktopFileId}`,
  "usr/share/metainfo/ai.kavelu.markdown.metainfo.xml",
  "usr/share/icons/hicolor/scalable/apps/ai.kavelu.markdown.svg",
  ...IconSizes.map((size) => `usr/share/icons/hicolor/${size}x${size}/apps/ai.kavelu.markdown.png`),
  "usr/share/doc/kavelu/copyright",
  "usr/share/doc/kavelu/changelog.gz",
  "usr/share/man/man1/kavelu.1.gz",
];

// Made once per run: both tests read the same package.
let made = null;
function releasePackage() {
  if (made) return made;
  const folder = mkdtempSync(join(tmpdir(), "kavelu-package-"));
  // Run as the README has it, from a shell whose PATH lacks the Node.js that set-up may
  // have put in build/node (Debian's own is too old for the package's scripts).
  const localNode = join(root, "build/node");
  const PATH = process.env.PATH.split(":").filter((dir) => !dir.startsWith(localNode)).join(":");
  const output = execFileSync(join(root, "scripts/package"), [folder], { encoding: "utf8", env: { ...process.env, PATH } });
  const deb = output.trim().split("\n").pop();
  assert(existsSync(deb), `scripts/package made ${deb}`);
  made = { folder, deb };
  return made;
}

const run = (command, args) => {
  const result = spawnSync(command, args, { encoding: "utf8" });
  return { code: result.status, output: `${result.stdout}${result.stderr}` };
};

test("the package holds the program, its entry, icons, metadata and licences, and passes desktop-file-validate, appstreamcli and lintian", async () => {
  const { folder, deb } = releasePackage();
  const version = readFileSync(join(root, "VERSION"), "utf8").trim();
  assert(deb.endsWith(`/kavelu_${version}_amd64.deb`), `the package's name: ${deb}`);

  const listed = execFileSync("dpkg-deb", ["--contents", deb], { encoding: "utf8" })
    .split("\n")
    .filter((line) => line && !line.startsWith("d"))
    .map((line) => line.split(/\s+/).pop().replace(/^\.\//, ""));
  assertEqual(listed.sort(), [...Shipped].sort(), "the package's files");

  const depends = execFileSync("dpkg-deb", ["--field", deb, "Depends"], { encoding: "utf8" });
  for (const library of ["libwebkit2gtk-4.1-0", "libgtk-3-0", "libsqlite3-0", "libsecret-1-0", "libqpdf29"]) {
    assert(depends.includes(library), `Depends names ${library}: ${depends}`);
  }

  const tree = join(folder, "tree");
  execFileSync("dpkg-deb", ["--extract", deb, tree]);
  const entry = readFileSync(join(tree, Shipped[1]), "utf8");
  for (const line of ["Exec=kavelu %F", "Icon=ai.kavelu.markdown", "MimeType=text/markdown;text/x-markdown;", "Categories=Office;TextEditor;"]) {
    assert(entry.split("\n").includes(line), `the desktop entry has ${line}`);
  }
  // Its hints (a category that "can be extended") are advice, not faults.
  const desktop = run("desktop-file-validate", [join(tree, Shipped[1])]);
  const faults = desktop.output.split("\n").filter((line) => /: (error|warning): /.test(line));
  assertEqual({ code: desktop.code, faults }, { code: 0, faults: [] }, `desktop-file-validate: ${desktop.output}`);
  const appstream = run("appstreamcli", ["validate", "--no-net", "--pedantic", join(tree, Shipped[2])]);
  assertEqual(appstream.code, 0, `appstreamcli validate: ${appstream.output}`);
  const metainfo = readFileSync(join(tree, Shipped[2]), "utf8");
  assert(metainfo.includes(`<release version="${version}"`), "the metadata lists this release");
  for (const image of metainfo.matchAll(/<image>[^<]*\/docs\/images\/([^<]+)<\/image>/g)) {
    assert(existsSync(join(root, "docs/images", image[1])), `the screenshot docs/images/${image[1]} exists`);
  }
  for (const size of IconSizes) {
    const png = readFileSync(join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/ai.kavelu.markdown.png`));
    assertEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [size, size], `the ${size}-pixel icon's size`);
  }

  const copyright = readFileSync(join(tree, "usr/share/doc/kavelu/copyright"), "utf8");
  for (const part of ["Files: ui/node_modules/react/*", "Files: build/generated/typography/de-1996.json", "thai-words.txt"]) {
    assert(copyright.includes(part), `the copyright file covers ${part}`);
  }

  const lintian = run("lintian", ["--tag-display-limit", "0", deb]);
  const errors = lintian.output.split("\n").filter((line) => line.startsWith("E: "));
  assertEqual(errors, [], `lintian's errors in:\n${lintian.output}`);
});

test("the package installs into a fresh root and its /usr/bin/kavelu starts to a ready window and claims files under the installed entry", async (context) => {
  const { folder, deb } = releasePackage();
  const fresh = join(folder, "root");
  for (const part of ["var/lib/dpkg/info", "var/lib/dpkg/updates", "var/lib/dpkg/triggers"]) mkdirSync(join(fresh, part), { recursive: true });
  writeFileSync(join(fresh, "var/lib/dpkg/status"), "");
  // The root holds only the package: its libraries are the machine's.
  execFileSync("dpkg", [`--root=${fresh}`, "--log=/dev/null", "--force-depends", "--install", deb], { encoding: "utf8", stdio: "pipe" });
  const status = execFileSync("dpkg-query", [`--root=${fresh}`, "--show", "--showformat=${Status}", "kavelu"], { encoding: "utf8" });
  assertEqual(status, "install ok installed", "dpkg's record of the package");

  const environment = isolatedEnvironment({ markdownApp: false });
  // The fresh root's /usr as the system's: its programs on the path, its data where
  // desktops look (GIO takes an entry only when its program is on the path).
  environment.env.XDG_DATA_DIRS = `${join(fresh, "usr/share")}:/usr/share`;
  environment.env.PATH = `${join(fresh, "usr/bin")}:${environment.env.PATH}`;
  const app = await startProgram({ environment, program: join(fresh, "usr/bin/kavelu") });
  context.programs.push(app);
  const metrics = await app.waitForReady();
  assert(metrics.readyMs > 0, "the installed program's window reported ready");

  // One version: the settings' footer and the engine the update check asks name the package's.
  const packaged = execFileSync("dpkg-deb", ["--field", deb, "Version"], { encoding: "utf8" }).trim();
  await waitFor(() => app.evaluate(`return !!document.querySelector(".more-button");`), "the window's ⋯ button", 30000);
  await app.evaluate(`document.querySelector(".more-button").click();`);
  await waitFor(() => app.evaluate(`return !!document.querySelector('.more-menu [data-command="view.settings"]');`), "the settings in the menu", 30000);
  await app.evaluate(`document.querySelector('.more-menu [data-command="view.settings"]').click();`);
  const footer = await waitFor(() => app.evaluate(`return document.querySelector(".about-kavelu [dir=ltr]")?.textContent ?? null;`), "the settings' footer", 30000);
  const engine = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__KAVELU__.shell("app.version", {}).then(done, (error) => done(String(error)));`,
  );
  assertEqual({ footer, engine }, { footer: `Kavelu ${packaged}`, engine: packaged }, "the versions the installed program names");
  const manual = execFileSync("sh", ["-c", `zcat "${join(fresh, "usr/share/man/man1/kavelu.1.gz")}" | head -n 1`], { encoding: "utf8" });
  assert(manual.includes(`"Kavelu ${packaged}"`), `the manual's header names the package's version: ${manual}`);

  const claim = await app.request({ type: "setDefaultApp" });
  assertEqual({ isDefault: claim.ok?.isDefault, refused: claim.ok?.refused }, { isDefault: true, refused: false }, `the claim: ${JSON.stringify(claim)}`);
  const query = execFileSync("xdg-mime", ["query", "default", "text/markdown"], { env: app.env, encoding: "utf8" }).trim();
  assertEqual(query, DesktopFileId, "the Markdown application other programs read back");
  assert(!existsSync(join(app.home, "data", "applications", DesktopFileId)), "the installed program wrote no desktop file of its own");
});
