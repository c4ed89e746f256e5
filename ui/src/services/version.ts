/**
 * The program's version, as the build read it from VERSION at the top of the tree:
 * the one file the engine, the package and the front end all take their version from.
 */
import written from "../../../VERSION?raw";

/** The running version ("0.5.1"), the one the engine reports and the package is named by. */
export const VERSION: string = written.trim();
