/**
 * The interface's translator and formatters as one record, for the rules
 * below the language layer that write words (the version history's layout).
 */
import type { HistoryWords } from "../services/history";
import { formatDayName, formatMoment, formatNumber, formatTime } from "./format";
import { t } from "./translate";

export const interfaceWords: HistoryWords = {
  t: (key, values) => t(key, values),
  number: (value, options) => formatNumber(value, options),
  time: (seconds) => formatTime(seconds),
  dayName: (seconds, now) => formatDayName(seconds, now),
  moment: (seconds) => formatMoment(seconds),
};
