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

/** The licence of a word list the application carries. */
export interface WordListLicence {
  /** The language tag of the list. */
  language: string;
  /** The licence's short name. */
  licence: string;
  text: string;
}

/** The Thai word list, from ICU's Thai dictionary, under ICU's licence. */
export const wordListLicences: readonly WordListLicence[] = [
  {
    language: "th",
    licence: "Unicode-3.0",
    text: `Copyright © 1991-2022 Unicode, Inc.
Permission is hereby granted, free of charge, to any person
obtaining a copy of this software and associated
documentation files (the "Software"), to deal in the
Software without restriction, including without limitation
the rights to use, copy, modify, merge, publish, distribute,
sublicense, and/or sell copies of the Software, and to
permit persons to whom the Software is furnished to do so,
subject to the following conditions:

The above copyright notice and this permission notice shall
be included in all copies or substantial portions of the
Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY
KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE
WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS
OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR
OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.`,
  },
];
