/** The source view's look; colours come from the theme's variables. */
import { EditorView } from "@codemirror/view";

export const sourceTheme = EditorView.theme({
  "&": { height: "100%", fontSize: "calc(15px * var(--display-scale, 1))", direction: "ltr", textAlign: "start", unicodeBidi: "isolate" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": { fontFamily: "var(--font-code)", lineHeight: "1.85", overscrollBehavior: "contain" },
  ".cm-content": { padding: "calc(22px + var(--find-room, 0px)) 0 30px" },
  ".cm-line": { padding: "0 28px 0 14px" },
  ".cm-gutters": { background: "var(--raised)", color: "var(--gutter-ink)", border: "none", paddingLeft: "14px" },
  // The caret's line takes its ground on a layer under the selection's (`caretLine`).
  ".cm-activeLine": { background: "transparent" },
  ".cm-caretLine": { background: "var(--active-line)" },
  ".cm-activeLineGutter": { background: "transparent", color: "var(--gutter-active)" },
  "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionLayer .cm-selectionBackground, .cm-content ::selection": {
    background: "var(--selection)",
  },
  ".cm-refused-line": { background: "var(--warning-bg)", boxShadow: "inset 2px 0 0 var(--warning-ink)" },
  ".tok-comment": { color: "var(--code-comment)", fontStyle: "italic" },
  ".tok-keyword": { color: "var(--code-keyword)" },
  ".tok-string": { color: "var(--code-string)" },
  ".tok-number": { color: "var(--code-number)" },
  ".tok-variableName.tok-definition, .tok-function, .tok-link, .tok-url": { color: "var(--code-name)" },
  ".tok-typeName, .tok-tagName, .tok-attributeName, .tok-heading": { color: "var(--code-type)" },
  ".tok-operator, .tok-punctuation, .tok-processingInstruction": { color: "var(--code-punctuation)" },
  ".tok-invalid": { color: "var(--code-invalid)" },
  ".tok-strong, .tok-heading": { fontWeight: "600" },
  ".tok-emphasis": { fontStyle: "italic" },
  ".tok-strikethrough": { textDecoration: "line-through" },
  "&[data-follow-links] .tok-link, &[data-follow-links] .tok-url": { cursor: "pointer" },
});

/** With typewriter scrolling the last line can reach the resting height. */
export const typewriterPadding = EditorView.theme({ ".cm-content": { paddingBottom: "55vh" } });
