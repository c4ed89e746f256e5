/**
 * The options of a generated test: `runs` cases on a fixed seed, so a run is
 * repeatable and a failure is seen again; `FUZZ_RUNS=<n>` asks for that many
 * cases on fresh seeds instead, to search further.
 */
export function fuzzOptions(runs: number, seed: number): { numRuns: number; seed?: number } {
  const asked = process.env.FUZZ_RUNS;
  return asked ? { numRuns: Number(asked) } : { numRuns: runs, seed };
}
