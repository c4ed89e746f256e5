export const ALERTS = ["note"];
