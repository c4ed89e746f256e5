/**
 * The licence texts of what the application carries for typography: each
 * shipped face, as its package states it, and the Thai word list.
 */
import notoSans from "@fontsource-variable/noto-sans-sc/LICENSE?raw";
import notoSerif from "@fontsource-variable/noto-serif-sc/LICENSE?raw";
import inter from "@fontsource-variable/inter/LICENSE?raw";
import jetbrainsMono from "@fontsource-variable/jetbrains-mono/LICENSE?raw";
import atkinson from "@fontsource-variable/atkinson-hyperlegible-next/LICENSE?raw";
import pretendard from "pretendard/dist/LICENSE.txt?raw";

export interface FontLicence {
  name: string;
  text: string;
}

/** The shipped faces' licences, in the order the settings list them. */
export const fontLicenses: readonly FontLicence[] = [
  { name: "Noto Sans SC", text: notoSans },
  { name: "Noto Serif SC", text: notoSerif },
  { name: "Inter", text: inter },
  { name: "JetBrains Mono", text: jetbrainsMono },
  { name: "Atkinson Hyperlegible Next", text: atkinson },
  { name: "Pretendard", text: pretendard },
];
