export interface MenuItem { id: string }
