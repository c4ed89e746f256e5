export function lift(): void {}
