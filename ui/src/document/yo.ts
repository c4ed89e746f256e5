/**
 * The letter ё given back to Russian words typed with е, or taken out again.
 * Only words whose form with е is no other word are listed, so that ещё,
 * чёрный and самолёт change while все, небо and осел never do. Every change
 * replaces one letter by one, so no position moves.
 */
import { isAlphabetic } from "../typography/characters";

/** One letter to change: its UTF-16 offset and what it becomes (ё, Ё, е or Е). */
export interface YoChange {
  at: number;
  char: string;
}

/** The words written with ё, lower case, in alphabetical order. */
export const yoWords: readonly string[] = `
  актёр актёра актёров актёры алёна алёны алёша артём артёма бельё бережёт берёг берём берёте берёшь
  боксёр бьёт вдвоём ведём ведёт ведёшь везёт вернёмся вернёт вернётся вернёшься вертолёт вертолёта
  весёлая весёлого весёлое весёлой весёлом весёлому весёлую весёлые весёлый весёлым весёлыми весёлых
  возьмём возьмёт возьмёшь войдёт восьмёрка вошёл встаёт всё-таки втроём вёз вёл даём даёт даёте
  даётся даёшь дирижёр дойдёт дошёл дёшево ещё её ждём ждёт ждёте ждёшь живём живёт живёте живёшь
  жильё жёлтая жёлтого жёлтое жёлтой жёлтом жёлтому жёлтую жёлтые жёлтый жёлтым жёлтыми жёлтых жёлудь
  жёсткость завёл зажёг зайдёт займёт замёрз зачёт зачёта зашёл зелёная зелёного зелёное зелёной
  зелёном зелёному зелёную зелёные зелёный зелёным зелёными зелёных зовём зовёт зовёшь идём идёт идёте
  идёшь истёк клён котёнка котёнок лжёт льёт лёва лёг лёгкая лёгкие лёгкий лёгким лёгкими лёгких
  лёгкого лёгкое лёгкой лёгком лёгкому лёгкость лёгкую лёд лётчик лётчика лёша монтёр мёд надёжно
  надёжность найдём найдёт найдёте найдётся найдёшь начнём начнёт начнёте начнётся начнёшь нашёл несём
  несёт несёшь нёс обойдётся обошёл объём объёма объёме объёмов объёмы определённая определённо
  определённого определённое определённой определённом определённому определённую определённые
  определённый определённым определёнными определённых остаётся остриё осётр отвёл отнёс отошёл отчёт
  отчёта отчёте отчётность отчётов отчётом отчёты партнёр партнёра партнёров партнёры переведёт
  перевёл передаёт перейдёт перенёс перешёл печёт питьё плёнка плёнки плёнкой плёнку повернёт подвёл
  подойдёт подошёл подъём подъёма пойдём пойдёт пойдёте пойдёшь поймём поймёт поймёшь полёт полёта
  полёты понёс посёлка посёлке посёлок почём почёт пошлёт пошёл поёт приведёт привлечёт привёз привёл
  придём придёт придёте придётся придёшь прилёг принесёт принёс причём пришлёт пришёл приём приёма
  приёме приёмов приёмы проведёт провёл продаёт произнёс произойдёт произошёл пройдём пройдёт пройдёшь
  проснётся прошёл пьём пьёт пьёшь пятёрка пятёрки пёс пётр разберётся растёт расчёт расчёта расчёты
  ребёнка ребёнке ребёнком ребёнку ребёнок режиссёр режиссёра решётка решётки ружьё самолёт самолёта
  самолёте самолётов самолётом самолёты своё своём свёкла свёклы семён семёна семёрка серьёзная
  серьёзно серьёзного серьёзное серьёзной серьёзном серьёзному серьёзность серьёзную серьёзные
  серьёзный серьёзным серьёзными серьёзных сжёг смеётся смеёшься соберётся создаёт сошёл стажёр стерёг
  стёр счёт счётчик сырьё сёмга твоё твоём твёрдая твёрдо твёрдого твёрдое твёрдой твёрдом твёрдому
  твёрдость твёрдую твёрдые твёрдый твёрдым твёрдыми твёрдых течёт трём трёмя трёх тяжёлая тяжёлого
  тяжёлое тяжёлой тяжёлом тяжёлому тяжёлую тяжёлые тяжёлый тяжёлым тяжёлыми тяжёлых тёк тёмная тёмного
  тёмное тёмной тёмном тёмному тёмную тёмные тёмный тёмным тёмными тёмных тёплая тёплого тёплое тёплой
  тёплому тёплую тёплые тёплый тёплым тёплыми тёплых тётей тёти тётю тётя увёз увёл уйдём уйдёт уйдёшь
  унёс уснёт учёная учёного учёное учёной учёном учёному учёную учёные учёный учёным учёными учёных
  учёт учёта ушёл фёдор фёдора четвёрка четырём четырёх чьё чёлка чёрная чёрного чёрное чёрной чёрном
  чёрному чёрную чёрные чёрный чёрным чёрными чёрных чёткая чёткие чёткий чётким чёткими чётких чётко
  чёткого чёткое чёткой чётком чёткому чёткость чёткую шестёрка шофёр шёл шёлк шёпот шёпотом щётка
  щётки ёж ёжик ёлка ёлки ёлкой ёлку ёмкости ёмкость
`.trim().split(/\s+/);

/** Each listed word's form with е, to the word. */
const withYo = new Map(yoWords.map((word) => [word.replaceAll("ё", "е"), word]));
const listed = new Set(yoWords);

const HYPHEN = 0x2d;

function readWord(word: string, at: number, restore: boolean, out: YoChange[]): boolean {
  const lower = word.toLocaleLowerCase("ru");
  // A letter whose lower case is longer is no Russian letter: such a word is never listed.
  if (lower.length !== word.length) return false;
  const target = restore ? withYo.get(lower.replaceAll("ё", "е")) : listed.has(lower) ? lower : undefined;
  if (target === undefined) return false;
  for (let k = 0; k < target.length; k++) {
    if (target[k] !== "ё") continue;
    const typed = word[k]!;
    const capital = typed === "Е" || typed === "Ё";
    const wanted = restore ? (capital ? "Ё" : "ё") : capital ? "Е" : "е";
    if (typed !== wanted) out.push({ at: at + k, char: wanted });
  }
  return true;
}

/**
 * The letters to change in a text so that every listed word gets its ё back
 * (`restore`) or loses it, capitals kept: ЕЩЕ restores to ЕЩЁ. A word is a run of
 * letters or letter runs joined by single hyphens; всё-таки is read whole, and a
 * hyphenated word that is not listed is read part by part (черно-белый).
 */
export function yoChanges(text: string, restore: boolean): YoChange[] {
  const changes: YoChange[] = [];
  const n = text.length;
  let i = 0;
  while (i < n) {
    const cp = text.codePointAt(i)!;
    if (!isAlphabetic(cp)) {
      i += cp > 0xffff ? 2 : 1;
      continue;
    }
    const from = i;
    let end = i;
    let hyphenated = false;
    for (;;) {
      while (end < n) {
        const c = text.codePointAt(end)!;
        if (!isAlphabetic(c)) break;
        end += c > 0xffff ? 2 : 1;
      }
      if (end + 1 < n && text.charCodeAt(end) === HYPHEN && isAlphabetic(text.codePointAt(end + 1)!)) {
        hyphenated = true;
        end++;
        continue;
      }
      break;
    }
    const word = text.slice(from, end);
    if (!readWord(word, from, restore, changes) && hyphenated) {
      let part = from;
      for (const piece of word.split("-")) {
        readWord(piece, part, restore, changes);
        part += piece.length + 1;
      }
    }
    i = end;
  }
  return changes;
}

/** "restore" when restoring would change the text, else "remove" when removing would, else nothing. */
export function yoDirection(text: string): "restore" | "remove" | null {
  if (yoChanges(text, true).length > 0) return "restore";
  if (yoChanges(text, false).length > 0) return "remove";
  return null;
}

/** The text with each change made; every change replaces one letter by one. */
export function applyYo(text: string, changes: readonly YoChange[]): string {
  if (changes.length === 0) return text;
  const units = text.split("");
  for (const change of changes) units[change.at] = change.char;
  return units.join("");
}
